#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::ui {

// Milliseconds since the machine started, counting time asleep; never goes back. The 32-bit form
// wraps after 49.7 days like the classic tick count, so compare two readings by their unsigned
// difference.
std::uint32_t TickCount();
std::uint64_t TickCount64();

// A unique file name in `dir`: `prefix` (its first three bytes), a number in upper-case hex, and
// ".tmp". With `unique` 0 the number is chosen so that the name is new, and the empty file is
// created exclusively (so no other caller, in any process, gets the same name); a name already
// taken moves on to the next number. With a non-zero `unique` that number is used and nothing is
// created. nullopt when the folder is missing or not writable, every number is taken, or the
// prefix holds "/" (it must not lead out of `dir`).
[[nodiscard]] std::optional<std::filesystem::path> GetTempFileName(const std::filesystem::path& dir,
                                                                   std::string_view prefix,
                                                                   unsigned unique = 0);

// The login name of the user running the process (CP932); nullopt when it cannot be found or
// cannot be used as a folder name.
[[nodiscard]] std::optional<std::string> UserName();

}  // namespace kavo::ui
