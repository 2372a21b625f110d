#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Settings files in the INI format, read and written key by key.
//
// Sections ("[name]") and keys ("key=value") compare without regard to ASCII case (bytes of
// double-byte CP932 characters are never folded). Spaces and tabs around section names, keys and
// values are ignored when reading, and one pair of double quotes around a whole value is removed.
// The first occurrence of a section or key wins. Bytes are stored as given: no code conversion.
// Comment lines (";"), blank lines and lines that are neither a section nor a key are kept as
// they are when the file is rewritten, as are the file's line ends (a new file gets "\n").
//
// Every write takes the file's cross-process lock, re-reads the file, changes the one key or
// section, and replaces the file atomically, so two processes writing different keys of one file
// lose neither write and a reader never sees a half-written file.
namespace kavo::profile {

// The value of `key` in `section`, or `defaultValue` when the file, the section or the key is
// missing. With `bufferBytes` the result is cut, like a read into a buffer of that many bytes, to
// at most bufferBytes - 1 bytes (never in the middle of a double-byte character).
std::string GetString(const std::filesystem::path& file, const std::string& section,
                      const std::string& key, const std::string& defaultValue,
                      std::optional<std::size_t> bufferBytes = std::nullopt);

// The value read as a decimal integer: an optional sign and the leading digits ("12abc" is 12,
// "-3" is -3, "abc" and "" are 0); `defaultValue` when the key is missing.
int GetInt(const std::filesystem::path& file, const std::string& section, const std::string& key,
           int defaultValue);

// Writes `value` as the value of `key`, creating the file and the section when needed. A null
// value deletes the key; a null key deletes the whole section. Returns false, leaving the file
// as it was, when the file cannot be written or the names or value would not read back
// (a line break anywhere, "=" in a key, "]" in a section name, an empty key).
[[nodiscard]] bool WriteString(const std::filesystem::path& file, const std::string& section,
                               const std::optional<std::string>& key,
                               const std::optional<std::string>& value);

// Writes `value` as signed decimal text.
[[nodiscard]] bool WriteInt(const std::filesystem::path& file, const std::string& section,
                            const std::string& key, int value);

// Section names in file order (each once, as first written). With `bufferBytes`, only the names
// that fit into a list of that many bytes (each name followed by a zero byte, plus a final zero
// byte) are returned. Empty when the file is missing.
std::vector<std::string> SectionNames(const std::filesystem::path& file,
                                      std::optional<std::size_t> bufferBytes = std::nullopt);

// Key names of a section in file order (each once); empty when the section is missing.
std::vector<std::string> KeyNames(const std::filesystem::path& file, const std::string& section);

}  // namespace kavo::profile
