#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::file {

// Replaces the file at `path` with `bytes` so that a reader, or a crash at any moment, sees either
// the whole old file or the whole new one: the bytes go to a temporary file in the same folder
// (".<name>.kavo-save-XXXXXX", locked while it is written), are flushed to disk, and the temporary
// file is renamed over the old one. The old file's permission bits are kept. Returns false (and
// leaves the old file alone) on any failure; `error`, when given, receives the reason.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       std::string* error = nullptr);

// Removes what interrupted atomic writes left in `folder`: files named as their temporaries are,
// that no writer holds and that are older than `minimumAge`. Other files are never touched.
// The number of files removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder,
                           std::chrono::seconds minimumAge = std::chrono::seconds(10));
// Whether a file name is one of those temporaries.
bool IsAtomicWriteTemporary(std::string_view fileName);

// Reads a whole file; nullopt when it does not exist or cannot be read.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace kavo::file
