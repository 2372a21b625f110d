#include "platform/text/AnsiText.h"

#include <QString>

#include <cstdint>
#include <cstring>

#include "platform/text/CodePageTables.h"
#include "platform/text/MbcsString.h"

namespace kavo::text {
namespace {

using detail::Cp932Table;

constexpr char16_t kReplacement = 0xFFFD;

// Length of the run of ASCII bytes at the start of [p, end).
std::size_t AsciiRun(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (end - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, 8);
        if (word & 0x8080808080808080ull) {
            break;
        }
        q += 8;
    }
    while (q < end && *q < 0x80) {
        ++q;
    }
    return static_cast<std::size_t>(q - p);
}

// Decodes the CP932 character at p (p < end; *p >= 0x80). Returns its length in bytes and sets
// `c`; `valid` is false for an undefined byte or pair (c is then U+FFFD).
std::size_t DecodeChar(const Cp932Table& table, const unsigned char* p, const unsigned char* end,
                       char16_t& c, bool& valid) {
    const unsigned char b = *p;
    if (!IsLeadByte(b)) {
        c = table.single[b];
        valid = c != Cp932Table::kNotSingle;
        if (!valid) {
            c = kReplacement;
        }
        return 1;
    }
    if (end - p < 2) {
        c = kReplacement;
        valid = false;
        return 1;
    }
    const unsigned char trail = p[1];
    const bool trailByte = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
    if (!trailByte) {
        c = kReplacement;
        valid = false;
        return 1;
    }
    c = table.pairs[detail::LeadIndex(b)][trail];
    valid = c != 0;
    if (!valid) {
        c = kReplacement;
    }
    return 2;
}

// Decodes one UTF-8 character at p (p < end; *p >= 0x80). Returns its length, or 0 when the bytes
// are not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& c) {
    const unsigned char b = *p;
    std::size_t length;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = c << 6 | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

char* PutAnsi(char* out, std::uint16_t form) {
    if (form == Cp932Table::kUnmapped) {
        *out++ = '?';
    } else if (form < 0x100) {
        *out++ = static_cast<char>(form);
    } else {
        *out++ = static_cast<char>(form >> 8);
        *out++ = static_cast<char>(form & 0xFF);
    }
    return out;
}

}  // namespace

std::u16string AnsiToWide(std::string_view ansi) {
    const Cp932Table& table = detail::Cp932();
    std::u16string wide(ansi.size(), u'\0');
    char16_t* out = wide.data();
    const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
    const auto* end = p + ansi.size();
    while (p < end) {
        if (*p < 0x80) {
            *out++ = *p++;
            continue;
        }
        char16_t c;
        bool valid;
        p += DecodeChar(table, p, end, c, valid);
        *out++ = c;
    }
    wide.resize(static_cast<std::size_t>(out - wide.data()));
    return wide;
}

std::string WideToAnsi(std::u16string_view wide) {
    const Cp932Table& table = detail::Cp932();
    std::string ansi(wide.size() * 2, '\0');
    char* out = ansi.data();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A character outside the BMP has no CP932 form: one "?" for the pair.
            if (c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                wide[i + 1] <= 0xDFFF) {
                ++i;
            }
            *out++ = '?';
        } else {
            out = PutAnsi(out, table.fromWide[c]);
        }
    }
    ansi.resize(static_cast<std::size_t>(out - ansi.data()));
    return ansi;
}

QString AnsiToQString(std::string_view ansi) {
    return QString::fromStdU16String(AnsiToWide(ansi));
}

std::string QStringToAnsi(const QString& text) {
    return WideToAnsi(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

bool TryToUtf8(std::string_view cp932, std::string& utf8) {
    const Cp932Table& table = detail::Cp932();
    // 3 bytes at most per input byte (a single byte can give three), plus slack for the
    // three-byte stores below.
    std::string result(cp932.size() * 3 + 3, '\0');
    char* out = result.data();
    const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
    const auto* end = p + cp932.size();
    while (p < end) {
        const std::size_t run = AsciiRun(p, end);
        std::memcpy(out, p, run);
        out += run;
        p += run;
        while (p < end && *p >= 0x80) {
            std::uint32_t form;
            if (!IsLeadByte(*p)) {
                form = table.utf8Single[*p];
                ++p;
            } else if (end - p >= 2) {
                form = table.utf8Pairs[detail::LeadIndex(p[0])][p[1]];
                p += 2;
            } else {
                form = 0;
            }
            if (form == 0) {
                return false;
            }
            // Stores three bytes and keeps as many as the form has.
            out[0] = static_cast<char>(form & 0xFF);
            out[1] = static_cast<char>((form >> 8) & 0xFF);
            out[2] = static_cast<char>((form >> 16) & 0xFF);
            out += form >> 24;
        }
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    utf8 = std::move(result);
    return true;
}

bool TryFromUtf8(std::string_view utf8, std::string& cp932) {
    const Cp932Table& table = detail::Cp932();
    // Every UTF-8 character gives at most as many CP932 bytes as it has.
    std::string result(utf8.size(), '\0');
    char* out = result.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const std::size_t run = AsciiRun(p, end);
        std::memcpy(out, p, run);
        out += run;
        p += run;
        if (p == end) {
            break;
        }
        char32_t c;
        const std::size_t length = DecodeUtf8(p, end, c);
        if (length == 0) {
            return false;
        }
        p += length;
        out = PutAnsi(out, c < 0x10000 ? table.fromWide[c] : Cp932Table::kUnmapped);
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    cp932 = std::move(result);
    return true;
}

std::string ToUtf8(std::string_view cp932) {
    std::string utf8;
    if (!TryToUtf8(cp932, utf8)) {
        return std::string(cp932);
    }
    return utf8;
}

std::string FromUtf8(std::string_view utf8) {
    std::string cp932;
    if (!TryFromUtf8(utf8, cp932)) {
        return std::string(utf8);
    }
    return cp932;
}

}  // namespace kavo::text
