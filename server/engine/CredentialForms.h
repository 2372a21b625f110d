#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::engine {

// How user names and passwords are stored in the suite's files.

// Complement-hex form: two lower-case hexadecimal digits per byte, giving 255 minus the byte.
// The bytes 0x41 0x42 become "bebd".
[[nodiscard]] std::string EncodeComplementHex(std::string_view bytes);
// The bytes back. A value of odd length, or one with a character that is not a hexadecimal digit
// (either case), reads as the empty string.
[[nodiscard]] std::string DecodeComplementHex(std::string_view text);

// True when the text is made of hexadecimal digits only (and is not empty): a value in the
// complement-hex form rather than a protected one.
[[nodiscard]] bool IsComplementHex(std::string_view text);

// Protected password form: sealed by the per-user data protection and stored as text; the clear
// password never reaches the file. An empty password is stored as an empty value. nullopt when
// the protection key is not available.
[[nodiscard]] std::optional<std::string> EncodeProtectedPassword(std::string_view password);
// Reads either the protected form or the older complement-hex form. A value that is neither, or
// that this user cannot open (another user's key, damaged text), reads as the empty password.
[[nodiscard]] std::string DecodeProtectedPassword(std::string_view text);

}  // namespace kavo::engine
