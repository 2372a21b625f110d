#include "server/engine/TargetDataFile.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "common/CredentialForms.h"
#include "platform/file/AtomicFile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"

namespace kavo::engine {
namespace {

using common::DecodeComplementHex;
using common::DecodeProtectedPassword;
using common::EncodeComplementHex;
using common::EncodeProtectedPassword;
using xml::Document;
using xml::Node;

// Decimal text as the C library reads it: leading blanks, an optional sign, digits; anything
// unreadable is 0. Values beyond 32 bits saturate instead of wrapping.
std::int32_t ParseNumber(std::string_view text) {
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

std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        a + b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::string> TextAt(const Node& from, std::u16string_view path) {
    Node node = from.SelectSingleNode(path);
    if (!node) {
        return std::nullopt;
    }
    return text::WideToAnsi(node.Text());
}

std::int32_t NumberAt(const Node& from, std::u16string_view path, std::int32_t missing) {
    std::optional<std::string> text = TextAt(from, path);
    return text ? ParseNumber(*text) : missing;
}

// A date element's "date" child holds local time; a year of 0, a missing date and a time the
// calendar cannot hold all read as never set.
CalendarTime DateAt(const Node& from, std::u16string_view path, std::int32_t utcOffsetSeconds) {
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

std::string WithoutBlanks(std::string_view text) {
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
void ReadAuthorization(const Node& option, std::u16string_view path, std::string& userName,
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

TargetItemRef ReadItem(const Node& element, std::int32_t utcOffsetSeconds) {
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
    ReadAuthorization(element, u"option/authorization", t.userName, t.password);
    if (std::optional<std::string> server = TextAt(element, u"option/proxy/server")) {
        t.useDefaultProxy = false;
        t.proxyServer = std::move(*server);
        t.proxyPort = NumberAt(element, u"option/proxy/port", 0);
        ReadAuthorization(element, u"option/proxy/authorization", t.proxyUserName, t.proxyPassword);
    } else {
        t.useDefaultProxy = true;
    }
    return item;
}

DataFileReadResult ReadDocument(Document& doc, bool loaded, std::int32_t utcOffsetSeconds) {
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

// Writing ------------------------------------------------------------------------------------

class Writer {
  public:
    Writer(Document& doc, std::int32_t utcOffsetSeconds) : doc_(doc), offset_(utcOffsetSeconds) {}

    Node Element(Node& parent, std::u16string_view tag) {
        return parent.AppendChild(doc_.CreateElement(tag));
    }
    void Text(Node& parent, std::u16string_view tag, std::string_view cp932) {
        Element(parent, tag).SetText(text::AnsiToWide(cp932));
    }
    void Number(Node& parent, std::u16string_view tag, std::int64_t value) {
        const std::string digits = std::to_string(value);
        Element(parent, tag).SetText(std::u16string(digits.begin(), digits.end()));
    }
    void Date(Node& parent, std::u16string_view tag, const CalendarTime& utc) {
        if (!IsSet(utc)) {
            return;
        }
        std::optional<CalendarTime> local = AddSeconds(utc, offset_);
        if (!local) {
            return;  // not a time the calendar holds: written as never set
        }
        Node holder = Element(parent, tag);
        Node date = Element(holder, u"date");
        Number(date, u"year", local->year);
        Number(date, u"month", local->month);
        Number(date, u"day", local->day);
        Number(date, u"hour", local->hour);
        Number(date, u"minute", local->minute);
        Number(date, u"second", local->second);
    }
    void Authorization(Node& parent, const std::string& userName, const std::string& password) {
        if (userName.empty()) {
            return;
        }
        Node auth = Element(parent, u"authorization");
        Text(auth, u"username", EncodeComplementHex(userName));
        if (!password.empty()) {
            std::optional<std::string> sealed = EncodeProtectedPassword(password);
            if (!sealed) {
                throw xml::Error(u"パスワードを保護できませんでした");
            }
            Text(auth, u"password", *sealed);
        }
    }

    void Item(Node& parent, const TargetItem& t) {
        const CheckState& s = t.checkState;
        Node item = Element(parent, u"item");
        Text(item, u"name", t.name);
        Text(item, u"shortname", t.shortName);
        Text(item, u"target", t.targetUrl);
        if (!t.openUrl.empty()) {
            Text(item, u"openurl", t.openUrl);
        }
        Number(item, u"level", std::int64_t{t.level} - 1);

        Node datas = Element(item, u"datas");
        Date(datas, u"lastopen", s.lastOpened);
        Date(datas, u"lastmodified", s.lastModified);
        Number(datas, u"filesize", s.size);
        if (!s.digest.IsEmpty()) {
            Text(datas, u"md5", DigestText(s.digest));
        }
        if (!s.metaText.empty()) {
            Text(datas, u"metatag", s.metaText);
        }

        Node check = Element(item, u"check");
        Date(check, u"lastcheck", t.lastCheck);
        Number(check, u"result", static_cast<std::int32_t>(t.status));
        Node howto = Element(check, u"howto");
        const std::pair<std::u16string_view, std::uint16_t> methods[] = {
            {u"modifiedsince", kCheckModifiedSince},
            {u"contentlen", kCheckContentLength},
            {u"digest", kCheckDigest},
            {u"tag", kCheckMetaTag}};
        for (const auto& [tag, flag] : methods) {
            if (s.checkMethods & flag) {
                Text(howto, tag, "1");
            }
        }
        Number(check, u"interval", t.interval);
        Node filter = Element(check, u"filter");
        Number(filter, u"flags", s.filterFlags);
        if (!s.filterPattern.empty()) {
            Text(filter, u"pattern", s.filterPattern);
        }

        Node option = Element(item, u"option");
        if (t.cacheAddress) {
            Text(option, u"ipcache", "1");
        }
        Authorization(option, t.userName, t.password);
        if (!t.useDefaultProxy && !t.proxyServer.empty()) {
            Node proxy = Element(option, u"proxy");
            Text(proxy, u"server", t.proxyServer);
            Number(proxy, u"port", t.proxyPort);
            Authorization(proxy, t.proxyUserName, t.proxyPassword);
        }
    }

  private:
    Document& doc_;
    std::int32_t offset_;
};

}  // namespace

DataFileReadResult ReadTargetData(const std::filesystem::path& path,
                                  std::int32_t utcOffsetSeconds) {
    try {
        Document doc;
        const bool loaded = doc.Load(path);
        return ReadDocument(doc, loaded, utcOffsetSeconds);
    } catch (const std::exception&) {
        return {};
    }
}

DataFileReadResult ParseTargetData(std::string_view bytes, std::int32_t utcOffsetSeconds) {
    try {
        Document doc;
        const bool loaded = doc.LoadBytes(bytes);
        return ReadDocument(doc, loaded, utcOffsetSeconds);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> BuildTargetData(const std::filesystem::path& templatePath,
                                           const ItemList& list, std::int32_t utcOffsetSeconds,
                                           std::string* reason) {
    try {
        Document doc;
        // A template that cannot be read shows up as a document without a root element.
        const bool loaded = doc.Load(templatePath);
        Node root = doc.DocumentElement();
        if (!root) {
            throw xml::Error(loaded ? std::u16string(u"root.xml にルート要素がありません")
                                    : doc.LastParseError().reason);
        }
        Writer writer(doc, utcOffsetSeconds);
        Node datas = writer.Element(root, u"targetdatas");
        for (const TargetItemRef& item : list) {
            writer.Item(datas, *item);
        }
        return doc.SaveToBytes();
    } catch (const xml::Error& e) {
        if (reason) {
            *reason = text::WideToAnsi(e.Description());
        }
    } catch (const std::exception&) {
        if (reason) {
            reason->clear();
        }
    }
    return std::nullopt;
}

// TargetDataFile ------------------------------------------------------------------------------

TargetDataFile::TargetDataFile(ui::MessageBoxService& messages, std::filesystem::path templatePath,
                               std::optional<std::int32_t> utcOffsetSeconds)
    : messages_(messages),
      templatePath_(std::move(templatePath)),
      utcOffsetSeconds_(utcOffsetSeconds) {}

std::int32_t TargetDataFile::Offset() const {
    return utcOffsetSeconds_ ? *utcOffsetSeconds_ : CurrentUtcOffsetSeconds();
}

void TargetDataFile::ShowFailure(std::string_view fixedText, const std::string& reason) {
    messages_.Show(nullptr, std::string(fixedText) + reason, DataFileErrorCaption(),
                   ui::MB_OK | ui::MB_ICONWARNING);
}

bool TargetDataFile::Load(const std::filesystem::path& path, ItemList& list) {
    DataFileReadResult result = ReadTargetData(path, Offset());
    if (!result.ok) {
        ShowFailure(DataFileLoadFailedText(), result.reason);
        return false;
    }
    list.ReplaceAll(std::move(result.items));
    list.SetItemsDirty(false);
    return true;
}

bool TargetDataFile::Save(const std::filesystem::path& path, ItemList& list) {
    std::string reason;
    std::optional<std::string> bytes = BuildTargetData(templatePath_, list, Offset(), &reason);
    if (bytes) {
        std::string error;
        if (file::WriteFileAtomically(path, *bytes, &error)) {
            list.SetItemsDirty(false);
            return true;
        }
        reason = text::FromUtf8(error);
    }
    ShowFailure(DataFileSaveFailedText(), reason);
    return false;
}

std::string DataFileErrorCaption() {
    return text::WideToAnsi(u"Oskel エラー");
}
std::string DataFileLoadFailedText() {
    return text::WideToAnsi(u"OskelのXMLデータの読み込みに失敗しました\n");
}
std::string DataFileSaveFailedText() {
    return text::WideToAnsi(u"OskelのXMLデータの保存に失敗しました\n");
}

}  // namespace kavo::engine
