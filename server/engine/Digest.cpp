/*
 * Computes MD5 digests and converts them to and from the text of the data file, and offers Base64
 * and Shift_JIS conversion beside them. Both digest routes, over a whole buffer and piece by piece
 * during conversion, end in WordsOf, so their results compare equal for equal bytes. A failure at
 * any step gives the all-zero digest, which callers read as no digest held.
 */
#include "server/engine/Digest.h"

#include <openssl/evp.h>

#include <memory>

#include "common/JapaneseConverter.h"

namespace kavo::engine {

namespace {

std::string_view UpToNul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

Md5Digest WordsOf(const unsigned char* md) {
    Md5Digest digest;
    for (int i = 0; i < 4; ++i) {
        // Shifts fix the byte order whatever the machine's own is: the digest of "abc" starts with
        // bytes 90 01 50 98, which become the word 0x98500190.
        digest.words[i] = static_cast<std::uint32_t>(md[4 * i]) |
                          static_cast<std::uint32_t>(md[4 * i + 1]) << 8 |
                          static_cast<std::uint32_t>(md[4 * i + 2]) << 16 |
                          static_cast<std::uint32_t>(md[4 * i + 3]) << 24;
    }
    return digest;
}

}  // namespace

Md5Digest Digest(const void* bytes, std::size_t length) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    static const unsigned char kEmpty = 0;
    Md5Digest digest;
    // With length 0 the caller's pointer may be null, so a static byte stands in for it.
    if (EVP_Digest(length ? bytes : &kEmpty, length, md, &mdLength, EVP_md5(), nullptr) != 1 ||
        mdLength != 16) {
        return digest;
    }
    return WordsOf(md);
}

std::string DigestText(const Md5Digest& digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (std::uint32_t word : digest.words) {
        // The highest four bits come first, so the word 0x98500190 is written as "98500190".
        for (int shift = 28; shift >= 0; shift -= 4) {
            text.push_back(kHex[(word >> shift) & 0xF]);
        }
    }
    return text;
}

Md5Digest DigestFromText(std::string_view text) {
    Md5Digest digest;
    if (text.size() != 32) {
        return digest;
    }
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        unsigned value;
        if (c >= '0' && c <= '9') {
            value = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            value = static_cast<unsigned>(c - 'a' + 10);
        } else {
            // A fresh digest is returned because earlier digits have already been shifted into the
            // local one.
            return Md5Digest{};
        }
        // Eight digits go into each word, the first ending up highest: digits 0 to 7 fill
        // words[0], digits 8 to 15 words[1].
        digest.words[i / 8] = digest.words[i / 8] << 4 | value;
    }
    return digest;
}

std::string Base64Encode(const void* bytes, std::size_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string text;
    // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t group = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
        text.push_back(kAlphabet[group >> 18]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.push_back(kAlphabet[(group >> 6) & 0x3F]);
        text.push_back(kAlphabet[group & 0x3F]);
    }
    if (length - i == 1) {
        // The missing bytes count as zero bits: a lone "A" (0x41) gives group 0x410000, two digits
        // of value 16, and so "QQ==".
        const std::uint32_t group = p[i] << 16;
        text.push_back(kAlphabet[group >> 18]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.append("==");
    } else if (length - i == 2) {
        const std::uint32_t group = p[i] << 16 | p[i + 1] << 8;
        text.push_back(kAlphabet[group >> 18]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.push_back(kAlphabet[(group >> 6) & 0x3F]);
        text.push_back('=');
    }
    return text;
}

std::string ToShiftJis(std::string_view text) {
    return common::ConvertJapanese(UpToNul(text), common::JapaneseOutput::ShiftJis);
}

void ToShiftJis(std::string_view text, std::string& out) {
    common::JapaneseConverter().Convert(UpToNul(text), common::JapaneseOutput::ShiftJis, out);
}

Md5Digest ShiftJisDigest(std::string_view text) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return Md5Digest{};
    }
    bool ok = true;
    common::JapaneseConverter().Convert(
        UpToNul(text), common::JapaneseOutput::ShiftJis, [&](std::string_view piece) {
            // Once an update fails, ok stays false: later pieces are skipped and the partial
            // digest is never returned.
            ok = ok && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
        });
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), md, &mdLength) != 1 || mdLength != 16) {
        return Md5Digest{};
    }
    return WordsOf(md);
}

}  // namespace kavo::engine
