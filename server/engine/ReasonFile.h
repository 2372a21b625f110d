#pragma once

#include <filesystem>

namespace kavo::engine {

class ItemList;

// The reasons of the items' last checks, kept beside the data file so that the data file keeps
// the form every version of the suite reads. One line an item, in list order: the reason's key,
// the item's name, its target URL and the reason's detail, separated by tabs (tab, line feed and
// backslash written as \t, \n, \\). An item takes the first unused line with its name and
// target URL; lines without an item are dropped at the next save.
//
// The file's name beside the data file.
[[nodiscard]] std::filesystem::path ReasonFileFor(const std::filesystem::path& dataFile);
// Gives the items the reasons the file holds; a missing or malformed file (or line) gives none.
void LoadReasons(const std::filesystem::path& file, ItemList& items);
// Writes the reasons of all items atomically; false when the file could not be written.
[[nodiscard]] bool SaveReasons(const std::filesystem::path& file, const ItemList& items);

}  // namespace kavo::engine
