/*
 * Writes an engine's fields as the text of one list file element. MakeItemText puts the parts
 * together in a fixed order, sending the name and argument through EscapeItemText and the shortcut
 * through EscapeItemKey, while the address goes in as the caller gives it.
 */
#include "toolbar/search/SearchEngineItemText.h"

#include <array>
#include <utility>

namespace kavo::search {

namespace {

constexpr std::string_view kPlaceholder = "##HOGEHOGE##";

// The search resumes behind the inserted text, so `to` may contain `from` without being replaced
// again. `from` must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

}  // namespace

// For example, "A&B" becomes "A##HOGEHOGE##amp;B" in the third step, and the replacement after the
// loop turns the placeholder into a plain ampersand.
std::string EscapeItemText(std::string_view text) {
    // The double quote goes first, then the others in this order; the placeholder keeps the
    // ampersand of each inserted entity away from the ampersand rule.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSteps = {{
        {"\"", "##HOGEHOGE##quot;"},
        {"<", "##HOGEHOGE##lt;"},
        {"&", "##HOGEHOGE##amp;"},
        {">", "##HOGEHOGE##gt;"},
        {"'", "##HOGEHOGE##apos;"},
    }};
    std::string out(text);
    for (const auto& [from, to] : kSteps) {
        ReplaceAll(out, from, to);
    }
    ReplaceAll(out, kPlaceholder, "&");
    return out;
}

// One character is looked at once, so no inserted ampersand can be escaped again and no
// placeholder is needed.
std::string EscapeItemKey(char key) {
    switch (key) {
        case '"':
            return "&quot;";
        case '&':
            return "&amp;";
        case '\'':
            return "&apos;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return std::string(1, key);
    }
}

std::string MakeItemText(std::string_view name, std::string_view href, std::optional<char> key,
                         std::string_view arg, SearchCode code, bool post) {
    std::string out = "<item>\r\n<name>";
    out += EscapeItemText(name);
    out += "</name>\r\n<href>";
    out += href;
    out += "</href>\r\n<key>";
    // Without a shortcut the `key` element is still written, but empty.
    if (key) {
        out += EscapeItemKey(*key);
    }
    out += "</key>\r\n<arg>";
    out += EscapeItemText(arg);
    out += "</arg>\r\n<code>";
    out += SearchCodeWord(code);
    out += "</code>\r\n<method>";
    out += post ? "POST" : "GET";
    out += "</method>\r\n</item>";
    return out;
}

}  // namespace kavo::search
