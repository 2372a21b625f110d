#pragma once

#include <cstdint>
#include <string_view>

namespace kavo::ui {

// The first and last numbers of registered window messages.
inline constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

// The message number of `name` (compared without regard to ASCII case): the same in every
// process of the user, so one program can post it to another program's announced window
// (WindowFinder.h). The number is derived from the name itself, so no process has to start
// first; 0 for an empty name.
std::uint32_t RegisterWindowMessage(std::string_view name);

}  // namespace kavo::ui
