/*
 * Answers every lookup by rereading the stored lines; no index is kept beside them. SectionNameOf
 * and KeyValueOf decide what a line is, FindSection turns a section name into a range of line
 * indexes, and FindKey searches inside that range. Get, Set and RemoveKey chain the two searches,
 * so they agree on which line a name refers to. A range or index holds only until the next edit,
 * since inserting or erasing moves the later lines.
 */
#include "platform/profile/IniDocument.h"

#include "platform/file/TextLines.h"
#include "platform/text/AsciiText.h"
#include "platform/text/MbcsString.h"

namespace kavo::profile::detail {

// The name ends at the first ']' and whatever follows is ignored, so "[ a ] x" gives "a". The
// returned view points into `line` and must not outlive it.
std::optional<std::string_view> SectionNameOf(std::string_view line) {
    std::string_view t = text::TrimAscii(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return text::TrimAscii(t.substr(1, close - 1));
}

std::optional<std::pair<std::string_view, std::string_view>> KeyValueOf(std::string_view line) {
    std::string_view t = text::TrimAscii(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    // Splitting at the first '=' leaves later ones in the value: "a=b=c" gives "a" and "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(text::TrimAscii(t.substr(0, eq)), text::TrimAscii(t.substr(eq + 1)));
}

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = true;
        bytes.remove_prefix(3);
    }
    // A single CRLF anywhere selects CRLF for every line that Serialize writes.
    if (bytes.find("\r\n") != std::string_view::npos)
        doc.lineEnd_ = "\r\n";
    for (std::string_view line : file::SplitLines(bytes))
        doc.lines_.emplace_back(line);
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const auto& line : lines_)
        out += line + lineEnd_;
    return out;
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    std::string_view wanted = text::TrimAscii(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = SectionNameOf(lines_[i]);
        if (!name || !text::EqualsIgnoreCase(*name, wanted))
            continue;
        // For the lines "[a]", "x=1", "[b]" and section "a", i is 0 and end stops at 2. The last
        // section runs to lines_.size().
        size_t end = i + 1;
        while (end < lines_.size() && !SectionNameOf(lines_[end]))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(const Range& range, std::string_view key) const {
    std::string_view wanted = text::TrimAscii(key);
    for (size_t i = range.header + 1; i < range.end; ++i)
        if (auto kv = KeyValueOf(lines_[i]); kv && text::EqualsIgnoreCase(kv->first, wanted))
            return i;
    return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    auto range = FindSection(section);
    if (!range)
        return std::nullopt;
    auto index = FindKey(*range, key);
    if (!index)
        return std::nullopt;
    // FindKey returns only lines that KeyValueOf accepts, so this second parse can be dereferenced
    // without a test.
    std::string_view value = KeyValueOf(lines_[*index])->second;
    // The size test keeps a lone quote as it is, since that one character is both front and back.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view name = text::TrimAscii(key);
    auto range = FindSection(section);
    if (!range) {
        lines_.push_back("[" + std::string(text::TrimAscii(section)) + "]");
        lines_.push_back(std::string(name) + "=" + std::string(value));
        return;
    }
    if (auto index = FindKey(*range, name)) {
        // Keep the key as the file spells it.
        std::string existing(KeyValueOf(lines_[*index])->first);
        lines_[*index] = existing + "=" + std::string(value);
        return;
    }
    // The new key goes right below the section's last key line, so closing blank lines and
    // comments stay beneath it. With "[a]", "x=1", "", "[b]" insertAt becomes 2; a section without
    // keys gets it just under the header.
    size_t insertAt = range->header + 1;
    for (size_t i = range->header + 1; i < range->end; ++i)
        if (KeyValueOf(lines_[i]))
            insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  std::string(name) + "=" + std::string(value));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    auto range = FindSection(section);
    if (!range)
        return false;
    auto index = FindKey(*range, key);
    if (!index)
        return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    auto range = FindSection(section);
    if (!range)
        return false;
    // The range reaches to the next header, so comments standing directly above that header are
    // erased too.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
    return true;
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> names;
    for (const auto& line : lines_) {
        auto name = SectionNameOf(line);
        if (!name)
            continue;
        bool seen = false;
        for (const auto& n : names)
            seen = seen || text::EqualsIgnoreCase(n, *name);
        if (!seen)
            names.emplace_back(*name);
    }
    return names;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> names;
    // Only the first section of this name is listed, the same one Get searches.
    auto range = FindSection(section);
    if (!range)
        return names;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        auto kv = KeyValueOf(lines_[i]);
        if (!kv)
            continue;
        bool seen = false;
        for (const auto& n : names)
            seen = seen || text::EqualsIgnoreCase(n, kv->first);
        if (!seen)
            names.emplace_back(kv->first);
    }
    return names;
}

}  // namespace kavo::profile::detail
