/*
 * Turns the item list into the XML data file and replaces the list with the contents of such a
 * file. Saving builds the complete document in memory from a template before anything is written,
 * so a failed build leaves the file on disk as it was. One ItemWriter defines the form of an item
 * and feeds either a byte stream placed inside the saved template or, when that is not possible,
 * the template's tree. The list's dirty flag is cleared only after a successful load or save, and
 * a failure of either is shown in a message box.
 */
#include "server/engine/TargetDataFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "common/CredentialForms.h"
#include "platform/file/AtomicFile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/Utf16.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStream.h"
#include "server/engine/FreeMemory.h"

namespace kavo::engine {
namespace {

using common::EncodeComplementHex;
using common::EncodeProtectedPassword;
using xml::Document;
using xml::Node;

// Writing ------------------------------------------------------------------------------------

// Text as XML can carry it: the CP932 bytes in UTF-8, without the control characters XML 1.0
// cannot hold (a byte that makes no CP932 character becomes U+FFFD, as in the tree's text).
std::string XmlText(std::string_view cp932) {
    std::string utf8;
    if (!text::TryToUtf8(cp932, utf8)) {
        utf8 = xml::detail::Utf16ToUtf8(text::AnsiToWide(cp932));
    }
    // Filtering byte by byte cannot damage a character: the bytes of a multi-byte UTF-8 sequence
    // are all 0x80 or above.
    std::erase_if(utf8, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    });
    return utf8;
}

// Elements of the tree of the template document.
class TreeOut {
  public:
    // The stack holds the path from the given parent down to the element being filled. The parent
    // stays at the bottom, so each End needs a Start before it.
    TreeOut(Document& doc, Node parent) : doc_(doc) { open_.push_back(std::move(parent)); }
    void Start(const char* tag) {
        open_.push_back(open_.back().AppendChild(doc_.CreateElement(Wide(tag))));
    }
    void End() { open_.pop_back(); }
    void Element(const char* tag, std::string_view cp932) {
        open_.back().AppendChild(doc_.CreateElement(Wide(tag))).SetText(text::AnsiToWide(cp932));
    }

  private:
    // Widens char by char, which is right only for ASCII tag names.
    static std::u16string Wide(const char* tag) {
        return std::u16string(tag, tag + std::char_traits<char>::length(tag));
    }
    Document& doc_;
    std::vector<Node> open_;
};

// Elements written one after the other by the streaming writer.
class StreamOut {
  public:
    // Offers the same Start, End and Element calls as TreeOut, so ItemWriter compiles against
    // either; a change to one needs the same change in the other.
    explicit StreamOut(xml::StreamWriter& writer) : writer_(writer) {}
    void Start(const char* tag) { writer_.Start(tag); }
    void End() { writer_.End(); }
    void Element(const char* tag, std::string_view cp932) { writer_.Element(tag, XmlText(cp932)); }

  private:
    xml::StreamWriter& writer_;
};

// One item element with its children in the table order, omitting those whose condition is
// false, into either kind of output.
template <typename Out>
class ItemWriter {
  public:
    ItemWriter(Out& out, std::int32_t utcOffsetSeconds) : out_(out), offset_(utcOffsetSeconds) {}

    // Start and End calls are balanced here unless Authorization throws. The output is then left
    // with open elements and must be discarded, as BuildTargetData does.
    void Item(const TargetItem& t) {
        const CheckState& s = t.checkState;
        out_.Start("item");
        out_.Element("name", t.name);
        out_.Element("shortname", t.shortName);
        out_.Element("target", t.targetUrl);
        if (!t.openUrl.empty()) {
            out_.Element("openurl", t.openUrl);
        }
        // The file counts levels from one lower than memory does: level 1 is written as 0.
        Number("level", std::int64_t{t.level} - 1);

        out_.Start("datas");
        Date("lastopen", s.lastOpened);
        Date("lastmodified", s.lastModified);
        Number("filesize", s.size);
        if (!s.digest.IsEmpty()) {
            out_.Element("md5", DigestText(s.digest));
        }
        if (!s.metaText.empty()) {
            out_.Element("metatag", s.metaText);
        }
        out_.End();

        out_.Start("check");
        Date("lastcheck", t.lastCheck);
        // The status is stored as its number, so renumbering the enum would change the meaning of
        // existing files.
        Number("result", static_cast<std::int32_t>(t.status));
        out_.Start("howto");
        const std::pair<const char*, std::uint16_t> methods[] = {
            {"modifiedsince", kCheckModifiedSince},
            {"contentlen", kCheckContentLength},
            {"digest", kCheckDigest},
            {"tag", kCheckMetaTag}};
        for (const auto& [tag, flag] : methods) {
            // A method that is off gets no element at all rather than a 0. With modified-since and
            // digest set, howto holds just "modifiedsince" and "digest", each with the text 1.
            if (s.checkMethods & flag) {
                out_.Element(tag, "1");
            }
        }
        out_.End();
        Number("interval", t.interval);
        out_.Start("filter");
        Number("flags", s.filterFlags);
        if (!s.filterPattern.empty()) {
            out_.Element("pattern", s.filterPattern);
        }
        out_.End();
        out_.End();

        out_.Start("option");
        if (t.cacheAddress) {
            out_.Element("ipcache", "1");
        }
        const ItemAccess& access = *t.access;
        Authorization(access.userName, access.password);
        // An item on the default proxy gets no proxy element, even if it has a server of its own
        // set.
        if (!access.useDefaultProxy && !access.proxyServer.empty()) {
            out_.Start("proxy");
            out_.Element("server", access.proxyServer);
            Number("port", access.proxyPort);
            Authorization(access.proxyUserName, access.proxyPassword);
            out_.End();
        }
        out_.End();
        out_.End();
    }

  private:
    void Number(const char* tag, std::int64_t value) { out_.Element(tag, std::to_string(value)); }
    // Times are UTC in memory and local in the file. With an offset of 32400 seconds, 20:00 on 31
    // December is written as 05:00 on 1 January of the next year. An unset time leaves the element
    // out.
    void Date(const char* tag, const CalendarTime& utc) {
        if (!IsSet(utc)) {
            return;
        }
        std::optional<CalendarTime> local = AddSeconds(utc, offset_);
        if (!local) {
            return;  // not a time the calendar holds: written as never set
        }
        out_.Start(tag);
        out_.Start("date");
        Number("year", local->year);
        Number("month", local->month);
        Number("day", local->day);
        Number("hour", local->hour);
        Number("minute", local->minute);
        Number("second", local->second);
        out_.End();
        out_.End();
    }
    // The user name decides: without one nothing is written, not even a password that is set. A
    // user name without a password gives an element with the name alone.
    void Authorization(const std::string& userName, const std::string& password) {
        if (userName.empty()) {
            return;
        }
        out_.Start("authorization");
        out_.Element("username", EncodeComplementHex(userName));
        if (!password.empty()) {
            std::optional<std::string> sealed = EncodeProtectedPassword(password);
            // Giving up the whole build keeps the previous data file intact; going on would
            // replace it with one that lacks this password.
            if (!sealed) {
                throw xml::Error(u"パスワードを保護できませんでした");
            }
            out_.Element("password", *sealed);
        }
        out_.End();
    }

    Out& out_;
    std::int32_t offset_;
};

// The items streamed into the place of a marker element of the saved template: the document
// (with its declaration, its encoding and whatever else the template holds) is never built
// with the items in it. Nullopt when the marker cannot be found in the template's bytes (an
// encoding that does not keep ASCII as it is).
std::optional<std::string> StreamedIntoTemplate(Document& doc, Node& root, const ItemList& list,
                                                std::int32_t utcOffsetSeconds) {
    // The process id and the list's address make it unlikely that the template already holds this
    // text. It is plain ASCII, so it can be found in the bytes of an encoding that keeps ASCII.
    const std::string marker = "kavo-items-" + std::to_string(::getpid()) + "-" +
                               std::to_string(reinterpret_cast<std::uintptr_t>(&list));
    // This changes the caller's document for good, which is why the fallback in BuildTargetData
    // loads the template a second time.
    Node holder = root.AppendChild(doc.CreateElement(u"targetdatas"));
    holder.SetText(std::u16string(marker.begin(), marker.end()));
    const std::string shell = doc.SaveToBytes();
    const std::string placed = "<targetdatas>" + marker + "</targetdatas>";
    const std::size_t at = shell.find(placed);
    // A second match counts as failure too, since the right place would then be ambiguous.
    if (at == std::string::npos || shell.find(placed, at + 1) != std::string::npos) {
        return std::nullopt;
    }
    // About what an item takes in the file, so that the bytes grow in few steps.
    std::string start = shell.substr(0, at);
    start.reserve(at + list.size() * 1400 + shell.size());
    xml::StreamWriter writer(doc.DeclaredEncoding(), std::move(start));
    StreamOut out(writer);
    ItemWriter<StreamOut> items(out, utcOffsetSeconds);
    // The writer produces the targetdatas tags itself: the copied start ends just before the
    // placeholder element, and the rest of the template is appended from just behind it.
    writer.Start("targetdatas");
    for (const TargetItemRef& item : list) {
        items.Item(*item);
    }
    writer.End();
    std::string bytes = writer.Finish();
    bytes.append(shell, at + placed.size());
    return bytes;
}

}  // namespace

// Returns the complete file contents, or nullopt on failure. The reason pointer may be null;
// otherwise a failure sets it to the XML error's description, or empties it for any other
// exception.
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
        // Streaming comes first because it avoids holding a tree node for every element of every
        // item.
        if (std::optional<std::string> bytes =
                StreamedIntoTemplate(doc, root, list, utcOffsetSeconds)) {
            return bytes;
        }
        // A template the items cannot be streamed into: the whole document as a tree.
        Document tree;
        if (!tree.Load(templatePath)) {
            // Changed on disk since it was read just above.
            throw xml::Error(tree.LastParseError().reason);
        }
        Node treeRoot = tree.DocumentElement();
        TreeOut out(tree, treeRoot);
        ItemWriter<TreeOut> items(out, utcOffsetSeconds);
        out.Start("targetdatas");
        for (const TargetItemRef& item : list) {
            items.Item(*item);
        }
        out.End();
        return tree.SaveToBytes();
    } catch (const xml::Error& e) {
        if (reason) {
            *reason = text::WideToAnsi(e.Description());
        }
    } catch (const std::exception&) {
        // Such an exception gives no text for the user, so the message box shows only its fixed
        // part.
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

// Without a fixed offset the current one is asked for at each load and save, not once at
// construction.
std::int32_t TargetDataFile::Offset() const {
    return utcOffsetSeconds_ ? *utcOffsetSeconds_ : CurrentUtcOffsetSeconds();
}

// The fixed texts end with a line feed, which puts the reason on a line of its own; the reason may
// be empty.
void TargetDataFile::ShowFailure(std::string_view fixedText, const std::string& reason) {
    messages_.Show(nullptr, std::string(fixedText) + reason, DataFileErrorCaption(),
                   ui::MB_OK | ui::MB_ICONWARNING);
}

// On failure the list and its dirty flag stay untouched, so the items held before remain usable.
bool TargetDataFile::Load(const std::filesystem::path& path, ItemList& list) {
    DataFileReadResult result = ReadTargetData(path, Offset());
    GiveBackFreeMemory();
    if (!result.ok) {
        ShowFailure(DataFileLoadFailedText(), result.reason);
        return false;
    }
    list.ReplaceAll(std::move(result.items));
    // Comes after the replacement, so that the list just read counts as unchanged whatever
    // ReplaceAll does to the flag.
    list.SetItemsDirty(false);
    return true;
}

// Writes without looking at the dirty flag; skipping an unchanged list is up to the caller. After
// a failure the flag stays as it was, so a later save that depends on it still happens.
bool TargetDataFile::Save(const std::filesystem::path& path, ItemList& list) {
    std::string reason;
    std::optional<std::string> bytes = BuildTargetData(templatePath_, list, Offset(), &reason);
    if (bytes) {
        std::string error;
        const bool written = file::WriteFileAtomically(path, *bytes, &error);
        // The document's bytes are released first, so that their memory is among what can be given
        // back.
        bytes.reset();
        GiveBackFreeMemory();
        if (written) {
            list.SetItemsDirty(false);
            return true;
        }
        // Replaces the still empty build reason with the writer's error, which arrives as UTF-8
        // and is converted for the message box.
        reason = text::FromUtf8(error);
    }
    ShowFailure(DataFileSaveFailedText(), reason);
    return false;
}

// This caption and the two texts below are UTF-16 literals converted on each call, because the
// message box takes narrow text.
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
