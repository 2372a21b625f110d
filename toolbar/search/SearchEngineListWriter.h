#pragma once

// Adding one engine to the user's "SearchEngine.xml" as the last entry of its top-level list.
// The rest of the file is kept byte for byte (comments, layout, encoding); the file is replaced
// in one step, and only when the result still reads as an engine list.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavo::search {

// `itemText` is one `item` element in CP932 with CR LF line ends (MakeItemText). It goes in
// front of the closing "</searchengine>" tag, in the file's declared encoding (Shift_JIS, EUC-JP
// or UTF-8, UTF-8 when none is declared) and with the file's own line ends. False, with `reason`
// (CP932), when the file cannot be read, does not read as a list, declares another encoding,
// or cannot be written; the file is then left as it was.
bool AddItemToEngineList(const std::filesystem::path& path, std::string_view itemText,
                         std::string* reason = nullptr);

// The same on the bytes of a list file; empty when the item cannot go in.
std::string InsertItemIntoEngineList(std::string_view file, std::string_view itemText,
                                     std::string* reason = nullptr);

}  // namespace kavo::search
