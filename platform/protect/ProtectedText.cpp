/*
 * Turns sealed bytes into prefixed Base64 text and back; no key is involved here. Encoding packs
 * three bytes into a 24-bit number and cuts it into four 6-bit digits, and decoding reverses this
 * through Sextet. The decoder accepts only whole groups of four, so blanks or line breaks inside
 * the text make it return nullopt.
 */
#include "platform/protect/DataProtector.h"

namespace kavo::protect {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for any character outside the alphabet, '=' included, so padding passes only where the
// decoder has already recognised it.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string EncodeProtectedText(std::string_view sealed) {
    std::string out(kProtectedTextPrefix);
    std::size_t i = 0;
    for (; i + 3 <= sealed.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(sealed[i]) << 16) |
                     (static_cast<unsigned char>(sealed[i + 1]) << 8) |
                     static_cast<unsigned char>(sealed[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes can remain. The single byte 0x4D gives v = 0x4D0000, whose top digits are
    // 19 and 16, hence "TQ==".
    std::size_t rest = sealed.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(sealed[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(sealed[i + 1]) << 8;
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> DecodeProtectedText(std::string_view text) {
    if (!IsProtectedText(text)) {
        return std::nullopt;
    }
    text.remove_prefix(kProtectedTextPrefix.size());
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Only the last group may be padded; an '=' anywhere else reaches Sextet and fails.
        if (last && text[i + 3] == '=') {
            pad = text[i + 2] == '=' ? 2 : 1;
        }
        unsigned v = 0;
        for (int j = 0; j < 4; ++j) {
            // Padding adds zero bits, so v has 24 bits and the byte shifts below stay the same.
            int s = j >= 4 - pad ? 0 : Sextet(text[i + j]);
            if (s < 0) {
                return std::nullopt;
            }
            v = (v << 6) | static_cast<unsigned>(s);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) {
            out += static_cast<char>((v >> 8) & 0xFF);
        }
        if (pad < 1) {
            out += static_cast<char>(v & 0xFF);
        }
    }
    return out;
}

bool IsProtectedText(std::string_view text) {
    return text.starts_with(kProtectedTextPrefix);
}

}  // namespace kavo::protect
