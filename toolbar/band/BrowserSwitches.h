#pragma once

// The browser's own settings that the main menu switches: the Internet zone's security
// switches (scripts, ActiveX controls, Java, cookies and session cookies, the latter two as
// privacy templates from browser version 6 on), the preferred language, and the window list bar.
// The values are the browser's (the registry, shared with every window and process of the
// user); they are read afresh each time the menu opens.

#include <memory>
#include <string>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::tovel {

// Read when the menu opens; a command switches from these.
struct ZoneStates {
    bool scripts = false;
    bool activeX = false;
    bool java = false;
    bool firstPartyCookies = false;  // "Cookie"
    bool thirdPartyCookies = false;  // "セッションごとのCookie"

    friend bool operator==(const ZoneStates&, const ZoneStates&) = default;
};

// The switches of the Internet zone as the browser of `majorVersion` keeps them.
ZoneStates ReadZoneStates(int majorVersion);
// Sets every switch to `states` (the cookie switches as templates from version 6 on).
void WriteZoneStates(const ZoneStates& states, int majorVersion);

// The preferred-language value and whether it makes Japanese the first language (also when
// it is missing).
inline constexpr char kJapaneseFirst[] = "ja,en;q=0.5";
inline constexpr char kEnglishFirst[] = "en,ja;q=0.5";
bool JapaneseFirst();
[[nodiscard]] bool SetPreferredLanguage(bool japanese);

// The class id of the window list bar (Lirra) and the window classes that show it is open: the
// list window's "LIRRALIST" and the bar window Pellis makes ("PellisBarWindow"), since Pellis's
// bar has no window of the first class and would otherwise never count as shown.
inline constexpr char kWindowListBarClsid[] = "{3D9C6B27-F0A5-4E81-A942-C6B17E05D3F8}";
inline constexpr char kWindowListClass[] = "LIRRALIST";
inline constexpr char kWindowListBarWindowClass[] = "PellisBarWindow";

std::unique_ptr<ToolBarUnit> MakeBrowserSwitches(CKavoToolBar& toolbar);

}  // namespace kavo::tovel
