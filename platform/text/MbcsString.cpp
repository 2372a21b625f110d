#include "platform/text/MbcsString.h"

#include "platform/text/AsciiText.h"

namespace kavo::text {
namespace {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

template <typename Map>
void MapLetters(std::string& text, Map map) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(text[i]))) {
            ++i;  // the trail byte stays as it is
        } else {
            text[i] = map(text[i]);
        }
    }
}

// Compares `needle` with the bytes of `text` at `pos` (which has room for it), ASCII letters
// without regard to case. Matching starts on a character boundary and walks the needle's own
// characters, so a trail byte is only ever compared exactly.
bool MatchesIgnoreCase(std::string_view text, std::size_t pos, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        const char a = text[pos + i];
        const char b = needle[i];
        if (IsLeadByte(static_cast<unsigned char>(b)) && i + 1 < needle.size()) {
            if (a != b || text[pos + i + 1] != needle[i + 1]) {
                return false;
            }
            ++i;
        } else if (ToLowerAscii(a) != ToLowerAscii(b)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

std::string CutAnsi(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + CharLength(text, end);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    return std::string(text.substr(0, end));
}

std::size_t Find(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    // `from` is taken to be a character boundary. Candidates come from a plain byte search; a
    // boundary walker that only moves forward rejects candidates that start on a trail byte.
    std::size_t boundary = from;
    std::size_t candidate = text.find(needle, from);
    while (candidate != std::string_view::npos) {
        while (boundary < candidate) {
            boundary += CharLength(text, boundary);
        }
        if (boundary == candidate) {
            return candidate;
        }
        candidate = text.find(needle, candidate + 1);
    }
    return std::string_view::npos;
}

std::string ToLowerAnsi(std::string_view text) {
    std::string result(text);
    MakeLowerAnsi(result);
    return result;
}

std::string ToUpperAnsi(std::string_view text) {
    std::string result(text);
    MakeUpperAnsi(result);
    return result;
}

void MakeLowerAnsi(std::string& text) {
    MapLetters(text, [](char c) { return ToLowerAscii(c); });
}
void MakeUpperAnsi(std::string& text) {
    MapLetters(text, AsciiUpper);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && MatchesIgnoreCase(a, 0, b);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return prefix.size() <= text.size() && MatchesIgnoreCase(text, 0, prefix);
}

std::size_t FindIgnoreCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t pos = from; needle.size() <= text.size() - pos; pos += CharLength(text, pos)) {
        if (MatchesIgnoreCase(text, pos, needle)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

}  // namespace kavo::text
