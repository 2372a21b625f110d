/*
 * Keeps the reasons of the items' checks in a tab-separated text file and matches them back to
 * items by name and target URL. Saving walks the list in order and writes an escaped line for an
 * item whose reason is not None. Loading groups the lines by that pair and deals them out in file
 * order, so items sharing a pair get their own reasons back as long as their relative order is
 * unchanged. The list must already hold its items when the reasons are loaded.
 */
#include "server/engine/ReasonFile.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file/AtomicFile.h"
#include "platform/file/TextLines.h"
#include "server/engine/ItemList.h"

namespace kavo::engine {
namespace {

// Must equal the first line exactly: once this text changes, files written before are ignored as a
// whole.
constexpr std::string_view kHeader = "# Kavo check reasons 1";
// Far above any list a user keeps; a larger file is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

// Leaves no raw tab or line break in a field, which the line format depends on. Doubling the
// backslash keeps the mapping reversible: a backslash followed by the letter t in a name does not
// come back as a tab.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Undoes Escape. A lone backslash at the very end is kept, and an unknown escape gives the
// character after the backslash.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Empty fields count, so a reason without detail still gives four fields. The views point into the
// line's bytes, which must outlive them.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) {
            return fields;
        }
        at = tab + 1;
    }
}

}  // namespace

std::filesystem::path ReasonFileFor(const std::filesystem::path& dataFile) {
    return dataFile.parent_path() / "CheckReasons.txt";
}

void LoadReasons(const std::filesystem::path& file, ItemList& items) {
    const std::optional<std::string> bytes = file::ReadWholeFile(file);
    if (!bytes || bytes->size() > kMaxFileBytes) {
        return;
    }
    const std::vector<std::string_view> lines = file::SplitLines(*bytes);
    if (lines.empty() || lines.front() != kHeader) {
        return;
    }
    // Name and target URL -> the reasons of the items so named, in file order.
    std::map<std::pair<std::string, std::string>, std::vector<VerdictReason>> kept;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = SplitTabs(lines[i]);
        if (fields.size() != 4) {
            continue;
        }
        const std::optional<ReasonKind> kind = ReasonFromKey(fields[0]);
        if (!kind) {
            continue;
        }
        kept[{Unescape(fields[1]), Unescape(fields[2])}].push_back({*kind, Unescape(fields[3])});
    }
    std::map<std::pair<std::string, std::string>, std::size_t> used;
    for (const TargetItemRef& item : items) {
        const std::pair<std::string, std::string> key{item->name, item->targetUrl};
        const auto found = kept.find(key);
        if (found == kept.end()) {
            continue;
        }
        // Counts the lines already handed out for this pair; once they run out, further items keep
        // the reason they had.
        std::size_t& next = used[key];
        if (next < found->second.size()) {
            item->reason = found->second[next++];
        }
    }
}

bool SaveReasons(const std::filesystem::path& file, const ItemList& items) {
    const bool any = std::any_of(items.begin(), items.end(), [](const TargetItemRef& item) {
        return item->reason.kind != ReasonKind::None;
    });
    std::error_code error;
    // With no reasons, no file is created, but an existing one is rewritten down to its header so
    // that old reasons do not return at the next load.
    if (!any && !std::filesystem::exists(file, error)) {
        return true;
    }
    std::string bytes(kHeader);
    bytes += '\n';
    for (const TargetItemRef& item : items) {
        if (item->reason.kind == ReasonKind::None) {
            continue;
        }
        bytes += std::string(ReasonKey(item->reason.kind)) + '\t' + Escape(item->name) + '\t' +
                 Escape(item->targetUrl) + '\t' + Escape(item->reason.detail) + '\n';
    }
    return file::WriteFileAtomically(file, bytes);
}

}  // namespace kavo::engine
