#pragma once

// The messages the toolbar window handles itself. Their numbers are fixed: the content-window
// hook, the sinks and the combo box post them. A posted message is a queued call of
// CKavoToolBar::HandleMessage; a sent one is a direct call whose answer the sender uses.

#include <cstdint>

namespace kavo::tovel {

inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_NOTIFY = 0x004E;
inline constexpr std::uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// WM_NOTIFY code of a button's drop-down; WM_COMMAND codes of the combo box (high word).
inline constexpr std::uint32_t TBN_DROPDOWN = static_cast<std::uint32_t>(-710);
inline constexpr std::uint32_t CBN_DROPDOWN = 7;
inline constexpr std::uint32_t CBN_CLOSEUP = 8;

inline constexpr std::uint32_t KM_OPENTEXT = WM_USER + 100;             // 1124
inline constexpr std::uint32_t KM_UPDATESTATUS = WM_USER + 1000;        // 2024
inline constexpr std::uint32_t KM_KAVOEVENT = WM_USER + 1001;           // 2025
inline constexpr std::uint32_t KM_CONTENT_RBUTTONDOWN = WM_APP + 1002;  // 33770, sent
inline constexpr std::uint32_t KM_CONTENT_RBUTTONUP = WM_APP + 1003;    // 33771, sent
inline constexpr std::uint32_t KM_CONTENT_LBUTTONDOWN = WM_APP + 1004;  // 33772
inline constexpr std::uint32_t KM_CONTENT_LBUTTONUP = WM_APP + 1005;    // 33773
inline constexpr std::uint32_t KM_CONTENT_DESTROYED = WM_APP + 1008;    // 33776
inline constexpr std::uint32_t KM_CONTENT_KEYUP = WM_APP + 1009;        // 33777
inline constexpr std::uint32_t KM_CONTENT_KEYDOWN = WM_APP + 1010;      // 33778
inline constexpr std::uint32_t KM_CONTENT_CHAR = WM_APP + 1011;         // 33779

// The timer that looks for the content window to hook, and the re-navigation timer.
inline constexpr int kContentSearchTimer = 123;
inline constexpr int kContentSearchPeriodMs = 100;
inline constexpr int kRenavigateTimer = 124;

// Mouse-message parameters: MK_RBUTTON in wParam, the position packed into lParam.
inline constexpr std::uintptr_t MK_LBUTTON = 0x0001;
inline constexpr std::uintptr_t MK_RBUTTON = 0x0002;
inline constexpr std::uintptr_t MK_SHIFT = 0x0004;
inline constexpr std::uintptr_t MK_CONTROL = 0x0008;
constexpr std::intptr_t MakePointParam(int x, int y) {
    return static_cast<std::intptr_t>(
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
        static_cast<std::uint16_t>(x));
}

}  // namespace kavo::tovel
