/*
 * Turns passwords into storable text and back, in two forms: hex digits of the complemented bytes,
 * and text sealed by a data protector. The public overloads differ only in passing a protector or
 * null, where null selects the free protect functions. Reading accepts both forms, while the
 * protected encoder writes only the sealed one.
 */
#include "common/CredentialForms.h"

#include "platform/protect/DataProtector.h"

namespace kavo::common {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An empty password stays empty text and is never sealed; nullopt means that sealing failed.
std::optional<std::string> Seal(std::string_view password,
                                const protect::DataProtector* protector) {
    if (password.empty()) {
        return std::string();
    }
    std::optional<std::string> sealed =
        protector ? protector->Protect(password) : protect::Protect(password);
    if (!sealed) {
        return std::nullopt;
    }
    return protect::EncodeProtectedText(*sealed);
}

// Any failure yields an empty string, so callers can't tell it from an empty password.
std::string Open(std::string_view text, const protect::DataProtector* protector) {
    // Tested first, so text of hex digits alone never reaches the protector. An odd count passes
    // this test too, but then decodes to empty.
    if (IsComplementHex(text)) {
        return DecodeComplementHex(text);
    }
    if (!protect::IsProtectedText(text)) {
        return {};
    }
    std::optional<std::string> sealed = protect::DecodeProtectedText(text);
    if (!sealed) {
        return {};
    }
    std::optional<std::string> plain =
        protector ? protector->Unprotect(*sealed) : protect::Unprotect(*sealed);
    return plain.value_or(std::string());
}

}  // namespace

std::string EncodeComplementHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // "a" is 97, and 255 - 97 = 158 is written as "9e".
        const unsigned v = 255u - static_cast<unsigned char>(c);
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 15]);
    }
    return out;
}

std::string DecodeComplementHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return {};
    }
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return {};
        }
        // Reverses the encoder: "9e" is 9 * 16 + 14 = 158, and 255 - 158 = 97, "a".
        out.push_back(static_cast<char>(255 - (hi * 16 + lo)));
    }
    return out;
}

bool IsComplementHex(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (HexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> EncodeProtectedPassword(std::string_view password) {
    return Seal(password, nullptr);
}

std::optional<std::string> EncodeProtectedPassword(std::string_view password,
                                                   const protect::DataProtector& protector) {
    return Seal(password, &protector);
}

std::string DecodeProtectedPassword(std::string_view text) {
    return Open(text, nullptr);
}

std::string DecodeProtectedPassword(std::string_view text,
                                    const protect::DataProtector& protector) {
    return Open(text, &protector);
}

}  // namespace kavo::common
