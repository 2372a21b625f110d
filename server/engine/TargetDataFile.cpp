#include "server/engine/TargetDataFile.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "common/CredentialForms.h"
#include "platform/file/AtomicFile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"
#include "server/engine/FreeMemory.h"

namespace kavo::engine {
namespace {

using common::EncodeComplementHex;
using common::EncodeProtectedPassword;
using xml::Document;
using xml::Node;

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
    GiveBackFreeMemory();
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
        const bool written = file::WriteFileAtomically(path, *bytes, &error);
        bytes.reset();
        GiveBackFreeMemory();
        if (written) {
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
