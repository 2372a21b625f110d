#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::protect {
class DataProtector;
}

namespace kavo::common {

// How user names and passwords are kept in the suite's settings and data files.

// Complement-hex form: two lower-case hexadecimal digits per byte, giving 255 minus the byte.
// The bytes 0x41 0x42 become "bebd"; the empty string stays empty.
[[nodiscard]] std::string EncodeComplementHex(std::string_view bytes);
// The bytes back. A value of odd length, or one with a character that is not a hexadecimal
// digit (either case), reads as the empty string.
[[nodiscard]] std::string DecodeComplementHex(std::string_view text);
// True when the text is not empty and made of hexadecimal digits only.
[[nodiscard]] bool IsComplementHex(std::string_view text);

// Protected password form: sealed by the user's data protection and stored as text that starts
// with a prefix a complement-hex value never has, so the clear password never reaches a file.
// An empty password is stored as an empty value; nullopt when the user's key is not available.
[[nodiscard]] std::optional<std::string> EncodeProtectedPassword(std::string_view password);
[[nodiscard]] std::optional<std::string> EncodeProtectedPassword(
    std::string_view password, const protect::DataProtector& protector);
// Reads the protected form, or a value of hexadecimal digits only as the complement-hex form
// (written by earlier versions). Anything else, and a value this user cannot open (another
// user's key, damaged text), reads as the empty password.
[[nodiscard]] std::string DecodeProtectedPassword(std::string_view text);
[[nodiscard]] std::string DecodeProtectedPassword(std::string_view text,
                                                  const protect::DataProtector& protector);

}  // namespace kavo::common
