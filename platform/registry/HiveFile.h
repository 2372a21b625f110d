#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::registry::detail {

// One value of a key. Text (names, string data) is UTF-8 here; `other` holds the data text of a
// value of a kind this stand-in does not interpret, written back unchanged.
struct HiveValue {
    std::string name;
    ValueKind kind = ValueKind::String;
    std::string text;
    uint32_t dword = 0;
    std::vector<uint8_t> bytes;
    std::string other;
};

// A line of a key's block: a value, or a line kept verbatim (a comment or a line that could not be
// read, so that a damaged file loses nothing more on rewrite).
struct HiveEntry {
    bool isValue = false;
    HiveValue value;
    std::string raw;
};

// One "[...]" block. `path` is the key's path below the hive root ("" for the root), components
// separated by backslashes. A block of another root (`foreign`) is kept verbatim as `header`.
struct HiveSection {
    std::string path;
    bool foreign = false;
    std::string header;
    std::vector<HiveEntry> entries;
};

// A hive file in memory, in file order.
class HiveDocument {
  public:
    static HiveDocument Parse(Hive hive, std::string_view bytes);
    std::string Serialize() const;

    // The block of exactly `path` (case-insensitive), or null.
    HiveSection* Find(std::string_view path);
    const HiveSection* Find(std::string_view path) const;
    // Whether the key exists: the root, a block of its own, or a block below it.
    bool Exists(std::string_view path) const;
    // The block of `path`, added (with blocks for missing parents) when missing.
    HiveSection& Ensure(std::string_view path);
    // Direct subkey names of `path` in file order.
    std::vector<std::string> Children(std::string_view path) const;
    // Removes `path` and everything below it; the root is only emptied. False when missing.
    bool RemoveTree(std::string_view path);

  private:
    Hive hive_ = Hive::ClassesRoot;
    std::vector<std::string> preamble_;
    std::vector<HiveSection> sections_;
};

HiveValue* FindValue(HiveSection& section, std::string_view name);
const HiveValue* FindValue(const HiveSection& section, std::string_view name);

}  // namespace kavo::registry::detail
