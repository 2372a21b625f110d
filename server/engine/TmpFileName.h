#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavo::engine {

// A new unique file name in the server's temporary folder `tmpDir`: the platform's unique name
// with `prefix` (at most three bytes used) has its ".tmp" replaced by "." and `extension`; the
// placeholder file is removed again, so the returned file does not exist. nullopt when the
// folder cannot take a new name, or when `extension` holds a path separator or a NUL byte
// (a caller's extension must not lead out of the folder).
[[nodiscard]] std::optional<std::filesystem::path> MakeTmpFileName(
    const std::filesystem::path& tmpDir, std::string_view prefix, std::string_view extension);

}  // namespace kavo::engine
