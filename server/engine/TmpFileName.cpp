/*
 * Derives an unused file name with a chosen extension from the platform's unique temporary name.
 */
#include "server/engine/TmpFileName.h"

#include <string>
#include <system_error>

#include "platform/ui/System.h"

namespace kavo::engine {

std::optional<std::filesystem::path> MakeTmpFileName(const std::filesystem::path& tmpDir,
                                                     std::string_view prefix,
                                                     std::string_view extension) {
    // The explicit length 3 keeps the NUL in the searched set; a view made from the literal alone
    // would end before it.
    if (extension.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> unique = ui::GetTempFileName(tmpDir, prefix);
    if (!unique) {
        return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::remove(*unique, ignored);
    std::string name = unique->filename().string();
    const std::size_t dot = name.rfind('.');
    // With "tmp1A.tmp" and "html", the erase leaves "tmp1A." and the append gives "tmp1A.html"; a
    // name without a dot stays whole and gets one first.
    name.erase(dot == std::string::npos ? name.size() : dot + 1);
    if (dot == std::string::npos) {
        name += '.';
    }
    name += extension;
    return unique->parent_path() / name;
}

}  // namespace kavo::engine
