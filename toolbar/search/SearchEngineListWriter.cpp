/*
 * Adds one engine item to the bytes of a list file and then replaces the file on disk.
 * AddItemToEngineList reads the file and hands the bytes to InsertItemIntoEngineList, which works
 * purely in memory, so every refusal there comes before anything is written. The insertion counts
 * the top-level entries, converts the item to the file's encoding and line ends, splices it in
 * before the last closing tag and counts again. An empty string is the sign of refusal between the
 * two functions, with the cause passed through `reason`.
 */
#include "toolbar/search/SearchEngineListWriter.h"

#include <optional>

#include "common/JapaneseConverter.h"
#include "platform/file/AtomicFile.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "toolbar/search/SearchEngineList.h"

namespace kavo::search {
namespace {

enum class FileEncoding { ShiftJis, EucJp, Utf8, Other };

// The encoding named by the XML declaration at the start of the file.
FileEncoding DeclaredEncoding(std::string_view file) {
    // A file that begins with a UTF-8 byte order mark does not match here either, so it counts as
    // UTF-8 without its declaration being looked at.
    if (!file.starts_with("<?xml")) {
        return FileEncoding::Utf8;
    }
    // Without "?>" the whole file is searched, as find then gives npos and substr stops at the
    // end.
    const std::string_view declaration = file.substr(0, file.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return FileEncoding::Utf8;
    }
    const std::size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos) {
        return FileEncoding::Other;
    }
    // The name ends at the same kind of quote that opened it: encoding='EUC-JP' gives EUC-JP. When
    // that quote is missing, close is npos and the length stays huge, so substr takes the rest of
    // the declaration as the name.
    const std::size_t close = declaration.find(declaration[open], open + 1);
    const std::string_view name = declaration.substr(open + 1, close - open - 1);
    for (const std::string_view sjis :
         {"Shift_JIS", "Shift-JIS", "SJIS", "CP932", "Windows-31J", "MS_Kanji"}) {
        if (text::EqualsIgnoreCase(name, sjis)) {
            return FileEncoding::ShiftJis;
        }
    }
    if (text::EqualsIgnoreCase(name, "EUC-JP")) {
        return FileEncoding::EucJp;
    }
    if (text::EqualsIgnoreCase(name, "UTF-8") || text::EqualsIgnoreCase(name, "UTF8")) {
        return FileEncoding::Utf8;
    }
    return FileEncoding::Other;
}

// Expects CR LF input. For a file with bare LF each CR is dropped, so "a\r\nb" becomes "a\nb".
std::string WithLineEnds(std::string_view crlfText, bool crlf) {
    if (crlf) {
        return std::string(crlfText);
    }
    std::string out;
    out.reserve(crlfText.size());
    for (const char c : crlfText) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// The number of top-level entries of the list in `bytes`; none when it does not read as a list.
std::optional<std::size_t> TopLevelEntries(std::string_view bytes) {
    // The count comes from the same open and build steps that read a list elsewhere, so a file
    // passes only if both the parsing and the tree succeed. Nested entries are not counted.
    OpenedSearchEngineList opened = OpenSearchEngineListBytes(bytes);
    const SearchEngineTreeRef tree = opened.ok() ? BuildSearchEngineTree(opened.list) : nullptr;
    if (!tree) {
        return std::nullopt;
    }
    return tree->entries.size();
}

// Callers may pass a null `reason`; the message is then dropped.
void Say(std::string* reason, std::u16string_view text) {
    if (reason != nullptr) {
        *reason = text::WideToAnsi(text);
    }
}

}  // namespace

std::string InsertItemIntoEngineList(std::string_view file, std::string_view itemText,
                                     std::string* reason) {
    // Taken before any change, as the check at the end compares against it. It also refuses a file
    // that is not a list before its text is searched for a tag.
    const std::optional<std::size_t> before = TopLevelEntries(file);
    if (!before) {
        Say(reason, u"SearchEngine.xmlを検索エンジンの一覧として読めません");
        return {};
    }
    // The last closing tag is the one that ends the top-level list, so the item becomes its last
    // entry.
    const std::size_t close = file.rfind("</searchengine>");
    if (close == std::string_view::npos) {
        Say(reason, u"SearchEngine.xmlに</searchengine>がありません");
        return {};
    }
    std::string item;
    // The item arrives in CP932, so only a Shift_JIS file can take its bytes unchanged. Mixing
    // encodings within one file would garble the new name.
    switch (DeclaredEncoding(file)) {
        case FileEncoding::ShiftJis:
            item = std::string(itemText);
            break;
        case FileEncoding::EucJp:
            item = common::ConvertJapanese(itemText, common::JapaneseOutput::EucJp);
            break;
        case FileEncoding::Utf8:
            if (!text::TryToUtf8(itemText, item)) {
                Say(reason, u"検索エンジン名をUTF-8に変換できません");
                return {};
            }
            break;
        case FileEncoding::Other:
            Say(reason, u"SearchEngine.xmlの文字コードには書き込めません");
            return {};
    }
    // One CR LF anywhere makes the file count as CR LF, and so does a file without any line break.
    // Only a file with LF and no CR LF gets bare LF.
    const bool crlf =
        file.find("\r\n") != std::string_view::npos || file.find('\n') == std::string_view::npos;
    const std::string lineEnd = crlf ? "\r\n" : "\n";
    // The closing tag's line keeps its indentation; the item gets a line of its own before it.
    std::size_t lineStart = close;
    while (lineStart > 0 && (file[lineStart - 1] == ' ' || file[lineStart - 1] == '\t')) {
        --lineStart;
    }
    std::string out(file.substr(0, lineStart));
    // Needed when the closing tag shares its line with other text, as in
    // "<searchengine></searchengine>"; otherwise the item would be glued to that text.
    if (!out.empty() && out.back() != '\n') {
        out += lineEnd;
    }
    out += WithLineEnds(item, crlf);
    out += lineEnd;
    out.append(file.substr(lineStart));
    // Exactly one engine more: the item's texts (an address from a web page among them) must not
    // have changed the file's structure.
    if (TopLevelEntries(out) != *before + 1) {
        Say(reason, u"追加した検索エンジンを読み込めません");
        return {};
    }
    return out;
}

bool AddItemToEngineList(const std::filesystem::path& path, std::string_view itemText,
                         std::string* reason) {
    const std::optional<std::string> file = kavo::file::ReadWholeFile(path);
    if (!file) {
        Say(reason, u"SearchEngine.xmlを読み込めません");
        return false;
    }
    // `reason` is already filled in by the call when it refuses, so the empty result needs no
    // message of its own.
    const std::string updated = InsertItemIntoEngineList(*file, itemText, reason);
    if (updated.empty()) {
        return false;
    }
    std::string error;
    if (!kavo::file::WriteFileAtomically(path, updated, &error)) {
        if (reason != nullptr) {
            *reason = text::WideToAnsi(u"SearchEngine.xmlに書き込めません: ") + error;
        }
        return false;
    }
    return true;
}

}  // namespace kavo::search
