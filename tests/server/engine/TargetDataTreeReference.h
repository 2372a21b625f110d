#pragma once

// The data-file reader over the XML service's document tree, as the server read the file before
// it read it as a stream: the streaming reader must give the same items for every document.
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "common/CredentialForms.h"
#include "platform/text/AnsiText.h"
#include "platform/xml/XmlDocument.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::engine::tree_reference {

using common::DecodeComplementHex;
using common::DecodeProtectedPassword;
using xml::Document;
using xml::Node;

// Decimal text as the C library reads it: leading blanks, an optional sign, digits; anything
// unreadable is 0. Values beyond 32 bits saturate instead of wrapping.
inline std::int32_t ParseNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kCap);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        a + b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline std::optional<std::string> TextAt(const Node& from, std::u16string_view path) {
    Node node = from.SelectSingleNode(path);
    if (!node) {
        return std::nullopt;
    }
    return text::WideToAnsi(node.Text());
}

inline std::int32_t NumberAt(const Node& from, std::u16string_view path, std::int32_t missing) {
    std::optional<std::string> text = TextAt(from, path);
    return text ? ParseNumber(*text) : missing;
}

// A date element's "date" child holds local time; a year of 0, a missing date and a time the
// calendar cannot hold all read as never set.
inline CalendarTime DateAt(const Node& from, std::u16string_view path,
                           std::int32_t utcOffsetSeconds) {
    Node date = from.SelectSingleNode(path);
    if (!date) {
        return {};
    }
    CalendarTime local{NumberAt(date, u"year", 0),   NumberAt(date, u"month", 0),
                       NumberAt(date, u"day", 0),    NumberAt(date, u"hour", 0),
                       NumberAt(date, u"minute", 0), NumberAt(date, u"second", 0)};
    if (!IsSet(local)) {
        return {};
    }
    return AddSeconds(local, -std::int64_t{utcOffsetSeconds}).value_or(CalendarTime{});
}

inline std::string WithoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// User name and password under an "authorization" element; the password is read only when the
// user name is there.
inline void ReadAuthorization(const Node& option, std::u16string_view path, std::string& userName,
                              std::string& password) {
    Node auth = option.SelectSingleNode(path);
    if (!auth) {
        return;
    }
    std::optional<std::string> user = TextAt(auth, u"username");
    if (!user) {
        return;
    }
    userName = DecodeComplementHex(*user);
    if (std::optional<std::string> pass = TextAt(auth, u"password")) {
        password = DecodeProtectedPassword(*pass);
    }
}

inline TargetItemRef ReadItem(const Node& element, std::int32_t utcOffsetSeconds) {
    std::optional<std::string> name = TextAt(element, u"name");
    std::optional<std::string> target = TextAt(element, u"target");
    if (!name || !target || name->empty() || target->empty()) {
        return nullptr;
    }
    TargetItemRef item = MakeTargetItem();
    TargetItem& t = *item;
    CheckState& s = t.checkState;
    t.name = std::move(*name);
    t.targetUrl = std::move(*target);
    t.shortName = TextAt(element, u"shortname").value_or(std::string());
    t.openUrl = TextAt(element, u"openurl").value_or(std::string());
    t.level = SaturatingAdd(NumberAt(element, u"level", 0), 1);

    s.lastOpened = DateAt(element, u"datas/lastopen/date", utcOffsetSeconds);
    s.lastModified = DateAt(element, u"datas/lastmodified/date", utcOffsetSeconds);
    s.size = NumberAt(element, u"datas/filesize", 0);
    if (std::optional<std::string> md5 = TextAt(element, u"datas/md5")) {
        s.digest = DigestFromText(*md5);
    }
    s.metaText = WithoutBlanks(TextAt(element, u"datas/metatag").value_or(std::string()));

    t.lastCheck = DateAt(element, u"check/lastcheck/date", utcOffsetSeconds);
    t.status = static_cast<ItemStatus>(NumberAt(element, u"check/result", 0));
    // The writer lists only the methods that are on, so a "howto" element starts from none;
    // without one the record keeps its default methods.
    if (Node howto = element.SelectSingleNode(u"check/howto")) {
        s.checkMethods = 0;
        const std::pair<std::u16string_view, std::uint16_t> methods[] = {
            {u"modifiedsince", kCheckModifiedSince},
            {u"contentlen", kCheckContentLength},
            {u"digest", kCheckDigest},
            {u"tag", kCheckMetaTag}};
        for (const auto& [tag, flag] : methods) {
            if (NumberAt(howto, tag, 0) != 0) {
                s.checkMethods |= flag;
            }
        }
    }
    t.interval = NumberAt(element, u"check/interval", 120);
    s.filterFlags = static_cast<std::uint16_t>(NumberAt(element, u"check/filter/flags", 0));
    s.filterPattern = TextAt(element, u"check/filter/pattern").value_or(std::string());

    t.cacheAddress = NumberAt(element, u"option/ipcache", 0) != 0;
    ItemAccess access;
    ReadAuthorization(element, u"option/authorization", access.userName, access.password);
    if (std::optional<std::string> server = TextAt(element, u"option/proxy/server")) {
        access.useDefaultProxy = false;
        access.proxyServer = std::move(*server);
        access.proxyPort = NumberAt(element, u"option/proxy/port", 0);
        ReadAuthorization(element, u"option/proxy/authorization", access.proxyUserName,
                          access.proxyPassword);
    }
    t.access.Assign(std::move(access));
    return item;
}

inline DataFileReadResult ReadDocument(Document& doc, bool loaded, std::int32_t utcOffsetSeconds) {
    DataFileReadResult result;
    try {
        if (!loaded) {
            result.reason = text::WideToAnsi(doc.LastParseError().reason);
            return result;
        }
        for (const Node& element : doc.SelectNodes(u"oskel/targetdatas/item")) {
            if (TargetItemRef item = ReadItem(element, utcOffsetSeconds)) {
                result.items.push_back(std::move(item));
            }
        }
        result.ok = true;
    } catch (const xml::Error& e) {
        result.items.clear();
        result.reason = text::WideToAnsi(e.Description());
    } catch (const std::exception&) {
        // Out of memory on a hostile file: a failed load, never a crash.
        result.items.clear();
    }
    return result;
}

inline DataFileReadResult ParseTargetDataWithTree(std::string_view bytes,
                                                  std::int32_t utcOffsetSeconds) {
    try {
        Document doc;
        const bool loaded = doc.LoadBytes(bytes);
        return ReadDocument(doc, loaded, utcOffsetSeconds);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kavo::engine::tree_reference
