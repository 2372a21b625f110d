#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavo::registry {

// The three hives the suite uses. Each lives in one text file in the Windows ".reg" export
// format, "<PlatformDir()>/HKEY_CLASSES_ROOT.reg" and so on, encoded as UTF-8 (a byte-order mark
// and CRLF line ends are accepted when reading). Strings are written as "name"="text" with "\\"
// and "\"" escaped, except strings holding control characters (line breaks), which are written
// in the hex(1) form (UTF-16LE) so that every value stays on its own lines. Lines the reader does
// not understand are kept in place when the file is rewritten.
// The browser the platform installs, as the machine's registry records it until changed.
inline constexpr char kInstalledBrowserKey[] = "Software\\Microsoft\\Internet Explorer";
inline constexpr char kInstalledBrowserVersion[] = "6.0.2900.5512";

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

// The kinds of value the suite reads and writes. `Other` is a value of another type found in a
// hive file (for example one written by hand); it is kept on rewrite but not interpreted.
enum class ValueKind { String, Dword, Binary, Other };

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE".
const char* HiveName(Hive hive);

// The file that holds `hive` in `folder` (PlatformDir() by default).
std::filesystem::path HiveFile(Hive hive, const std::filesystem::path& folder);
std::filesystem::path HiveFile(Hive hive);

// A handle on one key: the hive and the key's path. All text (paths, value names, string data) is
// CP932 as the rest of the suite holds it; paths use backslashes, and key and value names compare
// without regard to ASCII case. A handle does not hold the file open: every read takes the hive
// file as it is now, and every change locks the file, re-reads it, applies the change and
// replaces the file atomically, so two processes changing different keys lose neither change.
// A handle whose key is deleted by someone else becomes a handle on a missing key: reads fail and
// writes return false (as with an open key deleted under its holder).
class Key {
  public:
    Key() = default;  // an invalid key

    // Opens an existing key; invalid when it does not exist. An empty path is the hive's root.
    static Key Open(Hive hive, const std::string& path);
    // Opens a key, creating it and any missing parent keys; invalid when that fails.
    static Key Create(Hive hive, const std::string& path);

    // The same for a path below this key.
    Key OpenSubkey(const std::string& subpath) const;
    Key CreateSubkey(const std::string& subpath) const;

    bool valid() const { return valid_; }
    explicit operator bool() const { return valid_; }
    Hive hive() const { return hive_; }
    // The key's path below the hive as it was given ("" for the root).
    const std::string& path() const { return path_; }

    // Values. The name "" is the key's default value. A Get fails (nullopt) when the key or the
    // value is missing, or when the value has another kind: a DWORD is not read as a string, a
    // string not as a DWORD. GetDword also takes a binary value of exactly 4 bytes (little-endian).
    std::optional<std::string> GetString(const std::string& name) const;
    // Reads a string value into a buffer of `bufferBytes` bytes: fails, like the platform's
    // query, when the text and its terminating zero do not fit.
    std::optional<std::string> GetString(const std::string& name, std::size_t bufferBytes) const;
    std::optional<uint32_t> GetDword(const std::string& name) const;
    std::optional<std::vector<uint8_t>> GetBinary(const std::string& name) const;
    // The kind of a value; nullopt when it (or the key) is missing.
    std::optional<ValueKind> GetKind(const std::string& name) const;
    bool HasValue(const std::string& name) const { return GetKind(name).has_value(); }

    // Each Set replaces any value of that name, whatever its kind; the name keeps the case it had.
    [[nodiscard]] bool SetString(const std::string& name, const std::string& value) const;
    [[nodiscard]] bool SetDword(const std::string& name, uint32_t value) const;
    [[nodiscard]] bool SetBinary(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // False when the value (or the key) does not exist.
    bool DeleteValue(const std::string& name) const;

    // Direct subkeys and value names in file order (the order they were created in); the default
    // value is listed as "" when it is set.
    std::vector<std::string> SubkeyNames() const;
    std::vector<std::string> ValueNames() const;

    // Deletes the key at `subpath` below this key with all its subkeys and values; an empty
    // `subpath` deletes this key's whole tree (the hive's root itself is emptied, never removed).
    // False when the key does not exist or the file cannot be written.
    bool DeleteTree(const std::string& subpath = {}) const;

    // Whether the key still exists in the hive file.
    bool Exists() const;

  private:
    Key(Hive hive, std::string path) : hive_(hive), path_(std::move(path)), valid_(true) {}

    Hive hive_ = Hive::ClassesRoot;
    std::string path_;
    bool valid_ = false;
};

}  // namespace kavo::registry
