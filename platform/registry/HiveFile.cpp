/*
 * Reads and writes one registry hive as .reg text and edits its keys in memory. Parse turns the
 * lines into sections with entries: lines it understands become typed values, while unreadable
 * lines and sections under another root are kept as text, so Serialize can write them back. Keys
 * are stored flat, by full path without the hive name, and a key may exist only because a deeper
 * one has a section. Lookups compare paths as text, ignoring ASCII case, so callers need to pass
 * them without leading, trailing or doubled backslashes.
 */
#include "platform/registry/HiveFile.h"

#include "platform/file/TextLines.h"
#include "platform/registry/Codec.h"
#include "platform/text/AsciiText.h"

#include <cstdio>

namespace kavo::registry::detail {
namespace {

constexpr std::string_view kVersionLine = "Windows Registry Editor Version 5.00";
constexpr size_t kHexLineWidth = 76;

// Joins the non-empty backslash-separated components of `path`.
std::string NormalizePath(std::string_view path) {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (!out.empty())
                out += '\\';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

// The separator check keeps siblings with a common beginning apart: "Software" is not below
// "Soft", because the character at index 4 is "w". The empty path is the hive root, and any other
// path is below it.
bool IsBelow(std::string_view path, std::string_view ancestor) {
    if (ancestor.empty())
        return !path.empty();
    return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
           text::StartsWithNoCaseAscii(path, ancestor);
}

// "A\B" gives "A", and a top-level key gives the empty root path. The result points into `path`
// and lives no longer than it.
std::string_view Parent(std::string_view path) {
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Reads a quoted string at the start of `s` (which begins with '"'); advances `s` past it.
std::optional<std::string> ReadQuoted(std::string_view& s) {
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one or two hex digits per item, so "a,ff" gives 10 and 255. An empty list is a valid empty
// value, but an empty item in the middle, as in "1,,2", makes the whole list fail.
std::optional<std::vector<uint8_t>> ReadHexList(std::string_view s) {
    std::vector<uint8_t> bytes;
    std::string compact;
    // Drops blanks and what is left of line continuations before the list is split at its commas.
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\\' && c != '\r' && c != '\n')
            compact += c;
    if (compact.empty())
        return bytes;
    size_t start = 0;
    while (start <= compact.size()) {
        size_t end = compact.find(',', start);
        if (end == std::string::npos)
            end = compact.size();
        std::string_view item = std::string_view(compact).substr(start, end - start);
        if (item.empty() && end == compact.size() && !bytes.empty())
            break;  // a trailing comma
        if (item.empty() || item.size() > 2)
            return std::nullopt;
        int value = 0;
        for (char c : item) {
            int d = HexDigit(c);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + d;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        start = end + 1;
    }
    return bytes;
}

// nullopt has two meanings, told apart by `deletion`: set for a `name=-` line, clear for a line
// that cannot be read, which the caller keeps as raw text. "@" leaves the name empty, which is how
// the default value is stored.
std::optional<HiveValue> ParseValueLine(std::string_view line, bool* deletion) {
    *deletion = false;
    std::string_view s = text::TrimLeftAscii(line);
    HiveValue value;
    if (!s.empty() && s.front() == '@') {
        s.remove_prefix(1);
    } else if (!s.empty() && s.front() == '"') {
        auto name = ReadQuoted(s);
        if (!name)
            return std::nullopt;
        value.name = std::move(*name);
    } else {
        return std::nullopt;
    }
    s = text::TrimLeftAscii(s);
    if (s.empty() || s.front() != '=')
        return std::nullopt;
    s = text::TrimAscii(s.substr(1));
    if (s == "-") {
        *deletion = true;
        return std::nullopt;
    }
    if (!s.empty() && s.front() == '"') {
        auto text = ReadQuoted(s);
        // Anything but blanks after the closing quote makes the line unreadable, so it is kept raw
        // and the extra text is not lost.
        if (!text || !text::TrimAscii(s).empty())
            return std::nullopt;
        value.kind = ValueKind::String;
        value.text = std::move(*text);
        return value;
    }
    if (text::StartsWithNoCaseAscii(s, "dword:")) {
        std::string_view digits = s.substr(6);
        // Eight hex digits fill 32 bits exactly, so `number` cannot overflow; "dword:1f" gives 31.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        uint32_t number = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return std::nullopt;
            number = number * 16 + static_cast<uint32_t>(d);
        }
        value.kind = ValueKind::Dword;
        value.dword = number;
        return value;
    }
    if (text::StartsWithNoCaseAscii(s, "hex")) {
        std::string_view rest = s.substr(3);
        // Plain "hex:" means the same as "hex(3):", and both are written back as "hex:".
        int type = 3;
        if (!rest.empty() && rest.front() == '(') {
            size_t close = rest.find(')');
            if (close == std::string_view::npos || close < 2 || close > 9)
                return std::nullopt;
            type = 0;
            for (char c : rest.substr(1, close - 1)) {
                int d = HexDigit(c);
                if (d < 0)
                    return std::nullopt;
                type = type * 16 + d;
            }
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':')
            return std::nullopt;
        auto bytes = ReadHexList(rest.substr(1));
        if (!bytes)
            return std::nullopt;
        if (type == 3) {
            value.kind = ValueKind::Binary;
            value.bytes = std::move(*bytes);
            return value;
        }
        if (type == 1 && bytes->size() % 2 == 0) {
            std::string utf16(bytes->begin(), bytes->end());
            // Strips the terminating zero units that ValueLine adds. If the conversion below
            // fails, the value falls through to Other and keeps its text.
            while (utf16.size() >= 2 && utf16[utf16.size() - 1] == 0 &&
                   utf16[utf16.size() - 2] == 0)
                utf16.resize(utf16.size() - 2);
            if (auto text = Convert(utf16, "UTF-16LE", "UTF-8")) {
                value.kind = ValueKind::String;
                value.text = std::move(*text);
                return value;
            }
        }
        // The bytes are little-endian: 01,02,00,00 gives 0x0201, or 513. Any other length falls
        // through to Other.
        if (type == 4 && bytes->size() == 4) {
            value.kind = ValueKind::Dword;
            value.dword = uint32_t((*bytes)[0]) | uint32_t((*bytes)[1]) << 8 |
                          uint32_t((*bytes)[2]) << 16 | uint32_t((*bytes)[3]) << 24;
            return value;
        }
        // Types without a form of their own keep their text after the "=", which ValueLine writes
        // back unchanged.
        value.kind = ValueKind::Other;
        value.other = std::string(s);
        return value;
    }
    return std::nullopt;
}

// Escapes just the two characters that ReadQuoted unescapes, so a quoted string reads back the
// same. Line breaks are not escaped, which is why ValueLine checks NeedsHexString first.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// `prefix` holds the name and type, and it counts toward the width of the first line.
std::string HexList(std::string prefix, const std::vector<uint8_t>& bytes) {
    std::string out = std::move(prefix);
    size_t lineStart = 0;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
        if (i + 1 < bytes.size()) {
            out += ',';
            // Breaks come only after a comma, so that no byte is split. A continuation line starts
            // with two blanks and adds three characters per byte, so it reaches 77 after 25 bytes
            // and is then closed with a backslash.
            if (out.size() - lineStart >= kHexLineWidth) {
                out += "\\\n  ";
                // Counts the two blanks of the indent as part of the new line.
                lineStart = out.size() - 2;
            }
        }
    }
    return out;
}

// A control character such as a line feed would break the one-line quoted form, so these strings
// are written as UTF-16 bytes instead.
bool NeedsHexString(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

std::string ValueLine(const HiveValue& v) {
    std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
    switch (v.kind) {
        case ValueKind::String:
            if (NeedsHexString(v.text)) {
                std::string utf16 = Convert(v.text, "UTF-8", "UTF-16LE").value_or(std::string());
                std::vector<uint8_t> bytes(utf16.begin(), utf16.end());
                // Adds the two zero bytes of the UTF-16 terminator, which ParseValueLine strips
                // again.
                bytes.push_back(0);
                bytes.push_back(0);
                return HexList(line + "hex(1):", bytes);
            }
            return line + Quote(v.text);
        case ValueKind::Dword: {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "dword:%08x", v.dword);
            return line + buffer;
        }
        case ValueKind::Binary:
            return HexList(line + "hex:", v.bytes);
        case ValueKind::Other:
            return line + v.other;
    }
    return line;
}

}  // namespace

// Skips raw entries, so a line that could not be read is never found by name. An empty name finds
// the default value.
HiveValue* FindValue(HiveSection& section, std::string_view name) {
    for (auto& e : section.entries)
        if (e.isValue && text::EqualsNoCaseAscii(e.value.name, name))
            return &e.value;
    return nullptr;
}

const HiveValue* FindValue(const HiveSection& section, std::string_view name) {
    // The cast only serves to share the search; the other overload changes nothing, and the result
    // is const again.
    return FindValue(const_cast<HiveSection&>(section), name);
}

// Keeps the order of sections and entries. Sections that repeat a key are merged into the first
// one, and a repeated value replaces the earlier one in its place. Blank lines are dropped,
// because Serialize sets its own.
HiveDocument HiveDocument::Parse(Hive hive, std::string_view bytes) {
    HiveDocument doc;
    doc.hive_ = hive;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const std::vector<std::string_view> lines = file::SplitLines(bytes);

    const std::string_view hiveName = HiveName(hive);
    HiveSection* current = nullptr;
    bool sawVersion = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view trimmed = text::TrimAscii(lines[i]);
        if (trimmed.empty())
            continue;
        // Counts as the version line only before any other content. Either header is accepted, but
        // Serialize writes kVersionLine in both cases.
        if (!sawVersion && !current && doc.preamble_.empty() &&
            (trimmed == kVersionLine || trimmed == "REGEDIT4")) {
            sawVersion = true;
            continue;
        }
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            std::string_view inner = text::TrimAscii(trimmed.substr(1, trimmed.size() - 2));
            size_t slash = inner.find('\\');
            std::string_view root = inner.substr(0, slash);
            // A section under a different root is foreign: its header and lines are kept as text,
            // and key lookups pass over it.
            if (text::EqualsNoCaseAscii(root, hiveName)) {
                std::string path = slash == std::string_view::npos
                                       ? std::string()
                                       : NormalizePath(inner.substr(slash + 1));
                current = doc.Find(path);
                // A null result means the key is new; otherwise the lines that follow go into the
                // section already there.
                if (!current) {
                    doc.sections_.push_back(HiveSection{path, false, {}, {}});
                    current = &doc.sections_.back();
                }
            } else {
                doc.sections_.push_back(HiveSection{{}, true, std::string(trimmed), {}});
                current = &doc.sections_.back();
            }
            continue;
        }
        // A value line may continue over several lines, each but the last ending in a backslash.
        std::string joined(lines[i]);
        // `joined` is the single line to parse, while `raw` keeps the original line breaks in case
        // the line has to be written back as it was.
        std::string raw(lines[i]);
        // Requiring "=hex" keeps an unreadable line that happens to end in a backslash from
        // swallowing the line after it.
        while (!joined.empty() && text::TrimAscii(joined).back() == '\\' && i + 1 < lines.size() &&
               joined.find("=hex") != std::string::npos) {
            std::string_view t = text::TrimAscii(joined);
            joined =
                std::string(t.substr(0, t.size() - 1)) + std::string(text::TrimAscii(lines[++i]));
            raw += '\n';
            raw += lines[i];
        }
        if (!current) {
            doc.preamble_.push_back(raw);
            continue;
        }
        HiveEntry entry;
        bool deletion = false;
        // Lines of a foreign section are not parsed, so `deletion` stays false and even a deletion
        // line is kept raw there.
        if (auto value = current->foreign ? std::nullopt : ParseValueLine(joined, &deletion)) {
            if (HiveValue* existing = FindValue(*current, value->name)) {
                *existing = std::move(*value);
                continue;
            }
            entry.isValue = true;
            entry.value = std::move(*value);
        } else if (deletion) {
            continue;
        } else {
            entry.raw = raw;
        }
        current->entries.push_back(std::move(entry));
    }
    return doc;
}

std::string HiveDocument::Serialize() const {
    std::string out(kVersionLine);
    out += "\n\n";
    for (const auto& line : preamble_)
        out += line + "\n";
    if (!preamble_.empty())
        out += "\n";
    const std::string hiveName = HiveName(hive_);
    for (const auto& s : sections_) {
        // The hive root exists without a section, so an empty one is left out. Other empty
        // sections are written, since they may be the only trace of their key.
        if (!s.foreign && s.path.empty() && s.entries.empty())
            continue;
        if (s.foreign)
            out += s.header;
        else
            out += "[" + hiveName + (s.path.empty() ? "" : "\\" + s.path) + "]";
        out += "\n";
        for (const auto& e : s.entries)
            out += (e.isValue ? ValueLine(e.value) : e.raw) + "\n";
        out += "\n";
    }
    return out;
}

// Finds only keys with a section of their own; Exists also counts those implied by a deeper key.
HiveSection* HiveDocument::Find(std::string_view path) {
    for (auto& s : sections_)
        if (!s.foreign && text::EqualsNoCaseAscii(s.path, path))
            return &s;
    return nullptr;
}

const HiveSection* HiveDocument::Find(std::string_view path) const {
    return const_cast<HiveDocument*>(this)->Find(path);
}

bool HiveDocument::Exists(std::string_view path) const {
    if (path.empty())
        return true;
    for (const auto& s : sections_)
        if (!s.foreign && (text::EqualsNoCaseAscii(s.path, path) || IsBelow(s.path, path)))
            return true;
    return false;
}

// Creates missing ancestors first: "A\B\C" on an empty document adds "A", "A\B" and "A\B\C" in
// that order. Use the returned reference only until sections are next added or removed, as that
// can move them.
HiveSection& HiveDocument::Ensure(std::string_view path) {
    if (HiveSection* s = Find(path))
        return *s;
    std::string_view parent = Parent(path);
    if (!path.empty() && !parent.empty())
        Ensure(parent);
    // Keep a tree together: a new key goes after the last block of its parent's tree.
    size_t insertAt = sections_.size();
    if (!path.empty()) {
        // Searches from the end for the last section in the parent's tree. With A, A\B and C
        // present, the new key A\D goes to index 2, between A\B and C.
        for (size_t i = sections_.size(); i-- > 0;) {
            const auto& s = sections_[i];
            if (!s.foreign &&
                (text::EqualsNoCaseAscii(s.path, parent) || IsBelow(s.path, parent)) &&
                !(parent.empty() && s.path.empty())) {
                insertAt = i + 1;
                break;
            }
        }
    } else {
        // The root's own section goes to the front, ahead of its keys.
        insertAt = 0;
    }
    auto it = sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                               HiveSection{std::string(path), false, {}, {}});
    return *it;
}

// Includes children that exist only through deeper keys: for "A", a section "A\B\C" yields "B".
// Names come in order of first appearance, and of spellings that differ only in case the first is
// kept.
std::vector<std::string> HiveDocument::Children(std::string_view path) const {
    std::vector<std::string> names;
    // Length of the path and its backslash. IsBelow has already made sure that each section kept
    // is longer than the path.
    const size_t skip = path.empty() ? 0 : path.size() + 1;
    for (const auto& s : sections_) {
        if (s.foreign || !IsBelow(s.path, path))
            continue;
        std::string_view rest = std::string_view(s.path).substr(skip);
        std::string_view name = rest.substr(0, rest.find('\\'));
        bool seen = false;
        for (const auto& n : names)
            seen = seen || text::EqualsNoCaseAscii(n, name);
        if (!seen)
            names.emplace_back(name);
    }
    return names;
}

bool HiveDocument::RemoveTree(std::string_view path) {
    if (!Exists(path))
        return false;
    // A copy, because `path` may point into a section that the changes below move or erase.
    const std::string target(path);
    if (target.empty()) {
        // Removing the root empties the hive but leaves foreign sections in place.
        std::erase_if(sections_, [](const HiveSection& s) { return !s.foreign; });
        return true;
    }
    // The parent must outlive its child even when it only existed through it.
    std::string parent(Parent(target));
    if (!parent.empty() && !Find(parent)) {
        // Finds where the removed tree begins, so the parent takes its place in the file. Exists
        // has returned true, so there is a match. If "A\B" is the only section and is removed, "A"
        // is left as an empty section.
        size_t first = 0;
        while (
            first < sections_.size() &&
            (sections_[first].foreign || !(text::EqualsNoCaseAscii(sections_[first].path, target) ||
                                           IsBelow(sections_[first].path, target))))
            ++first;
        sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(first),
                         HiveSection{parent, false, {}, {}});
    }
    // The parent just added survives, as it is neither the target nor below it.
    std::erase_if(sections_, [&](const HiveSection& s) {
        return !s.foreign && (text::EqualsNoCaseAscii(s.path, target) || IsBelow(s.path, target));
    });
    return true;
}

}  // namespace kavo::registry::detail
