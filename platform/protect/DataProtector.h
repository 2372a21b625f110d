#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::protect {

// The key file of the current user: $KAVO_PLATFORM_DIR/protect.key (KAVO_PLATFORM_DIR defaults
// to ${XDG_DATA_HOME:-~/.local/share}/kavo-platform).
std::filesystem::path DefaultKeyFile();

// Per-user data protection: bytes sealed with AES-256-GCM under a random 32-byte key kept in a
// file only its owner may read (mode 0600), created on first use. Two processes creating the key
// at the same moment end up with the same key. Only a holder of the same key file gets the bytes
// back; a value sealed under another key, or changed or cut in any byte, fails to open.
class DataProtector {
  public:
    explicit DataProtector(std::filesystem::path keyFile = DefaultKeyFile());

    // Sealed bytes (binary); nullopt when the key cannot be read or created.
    [[nodiscard]] std::optional<std::string> Protect(std::string_view plain) const;

    // The original bytes; nullopt for another user's value, a damaged or truncated one, or when
    // no key exists yet. Opening never creates a key.
    [[nodiscard]] std::optional<std::string> Unprotect(std::string_view sealed) const;

  private:
    std::filesystem::path keyFile_;
};

// The same with the current user's default key file.
[[nodiscard]] std::optional<std::string> Protect(std::string_view plain);
[[nodiscard]] std::optional<std::string> Unprotect(std::string_view sealed);

// Text form of sealed bytes for settings files: "KP1:" followed by Base64. The prefix holds
// characters that never occur in a value of hexadecimal digits only, so readers tell the two
// apart with IsProtectedText.
inline constexpr std::string_view kProtectedTextPrefix = "KP1:";
[[nodiscard]] std::string EncodeProtectedText(std::string_view sealed);
// nullopt when the text lacks the prefix or its Base64 is malformed.
[[nodiscard]] std::optional<std::string> DecodeProtectedText(std::string_view text);
[[nodiscard]] bool IsProtectedText(std::string_view text);

}  // namespace kavo::protect
