#pragma once

// The messages between the bars of one browser process. A post is a queued call on the bar
// window (dropped when the window is gone by then); a send is a direct call.

#include <cstdint>

#include "platform/browser/Window.h"

class QKeyEvent;

namespace kavo::windowlist {

using browser::WindowHandle;

inline constexpr std::uint32_t kPageCharMessage = 32769;
inline constexpr std::uint32_t kPageKeyDownMessage = 32770;
inline constexpr std::uint32_t kPageGoneMessage = 32771;
inline constexpr std::uint32_t kShowAtMessage = 32808;    // lParam: const ScreenRect*
inline constexpr std::uint32_t kSetCountMessage = 32809;  // wParam: count
inline constexpr std::uint32_t kRedrawMessage = 32810;
inline constexpr std::uint32_t kQuitMessage = 32811;
inline constexpr std::uint32_t kSelectMessage = 32812;          // wParam: index
inline constexpr std::uint32_t kRestoreHideBarMessage = 32813;  // lParam: const ScreenRect*

// A window's place on the screen.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// What a bar window answers.
class BarMessageTarget {
  public:
    virtual void OnBarMessage(std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) = 0;

  protected:
    ~BarMessageTarget() = default;
};

void PostBarMessage(WindowHandle bar, std::uint32_t message, std::uintptr_t wParam = 0,
                    std::intptr_t lParam = 0);
void SendBarMessage(WindowHandle bar, std::uint32_t message, std::uintptr_t wParam = 0,
                    std::intptr_t lParam = 0);

// The key parameters of a key-down message: wParam is the virtual-key code, lParam carries the
// scan code in bits 16-23 (0x2A left Shift, 0x36 right Shift) and, in bit 25, whether Ctrl was
// held when the key went down.
inline constexpr std::uint32_t kLeftShiftScanCode = 0x2A;
inline constexpr std::uint32_t kRightShiftScanCode = 0x36;
inline constexpr std::intptr_t kControlHeldBit = std::intptr_t{1} << 25;
inline constexpr std::uintptr_t VK_SHIFT = 0x10;
std::intptr_t KeyParamOf(const QKeyEvent& event);
inline std::uint32_t ScanCodeOf(std::intptr_t lParam) {
    return static_cast<std::uint32_t>((lParam >> 16) & 0xFF);
}

}  // namespace kavo::windowlist
