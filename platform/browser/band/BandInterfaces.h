#pragma once

// The band-hosting interfaces of the browser: what a toolbar band or an explorer bar implements,
// and what the site the browser gives it answers.
//
// How the browser uses them: it makes each band with CoCreateInstance (in-process), asks it for
// IObjectWithSite and IDockingWindow (IDeskBand for its sizes), and calls SetSite with a site
// whose IOleWindow::GetWindow is the band's parent window (a widget handle, see Window.h); the
// band makes its own window as a child of it, and the browser keeps that window (GetWindow)
// covering the site window. The site also answers IInputObjectSite, IOleCommandTarget and
// IServiceProvider (QueryService(IWebBrowserApp::iid, IWebBrowser2::iid) gives the window's
// browser object). Then GetBandInfo (id, DBIF_VIEWMODE_NORMAL, every mask bit) and ShowDW(true).
// Keys typed while the focus is inside the band's windows go to TranslateAcceleratorIO first
// (WM_KEYDOWN / WM_KEYUP with the virtual-key code); S_OK keeps them from the window. At the
// window's end: OnQuit to the browser's sinks, CloseDW(0), SetSite(null), and the last Release.

#include <cstdint>
#include <string>

#include "platform/browser/Window.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ObjectWithSite.h"

class QAction;
class QKeyEvent;
class QMenu;
class QString;

namespace kavo::browser {

using com::GUID;
using com::HRESULT;
using com::MakeGuid;

using BOOL = std::int32_t;

struct POINTL {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A window message, as a band's TranslateAcceleratorIO and UIActivateIO see it. Keys carry the
// virtual-key code in wParam; `keyEvent` is the Qt event it came from (null for synthetic ones).
struct MSG {
    WindowHandle hwnd = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    QKeyEvent* keyEvent = nullptr;
};

inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;

// The virtual-key code of a Qt key (letters and digits as their upper-case characters); 0 when
// the key has none.
std::uint32_t VirtualKeyOf(int qtKey);

class IOleWindow : public com::IUnknown {
  public:
    using Base = com::IUnknown;
    static constexpr GUID iid = MakeGuid("{00000114-0000-0000-C000-000000000046}");
    [[nodiscard]] virtual HRESULT GetWindow(WindowHandle* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;

  protected:
    ~IOleWindow() = default;
};

class IDockingWindow : public IOleWindow {
  public:
    using Base = IOleWindow;
    static constexpr GUID iid = MakeGuid("{012DD920-7B26-11D0-8CA9-00A0C92DBFE8}");
    [[nodiscard]] virtual HRESULT ShowDW(BOOL show) = 0;
    virtual HRESULT CloseDW(std::uint32_t reserved) = 0;
    [[nodiscard]] virtual HRESULT ResizeBorderDW(const RECT* border, com::IUnknown* site,
                                                 BOOL reserved) = 0;

  protected:
    ~IDockingWindow() = default;
};

// What GetBandInfo fills, by the bits of `mask`.
struct DESKBANDINFO {
    std::uint32_t mask = 0;
    POINTL minSize;
    POINTL maxSize;
    POINTL integral;
    POINTL actual;
    std::u16string title;
    std::uint32_t modeFlags = 0;
    std::uint32_t backgroundColor = 0;
};
inline constexpr std::uint32_t DBIM_MINSIZE = 0x0001;
inline constexpr std::uint32_t DBIM_MAXSIZE = 0x0002;
inline constexpr std::uint32_t DBIM_INTEGRAL = 0x0004;
inline constexpr std::uint32_t DBIM_ACTUAL = 0x0008;
inline constexpr std::uint32_t DBIM_TITLE = 0x0010;
inline constexpr std::uint32_t DBIM_MODEFLAGS = 0x0020;
inline constexpr std::uint32_t DBIM_BKCOLOR = 0x0040;
inline constexpr std::uint32_t DBIMF_NORMAL = 0x0000;
inline constexpr std::uint32_t DBIMF_VARIABLEHEIGHT = 0x0008;
inline constexpr std::uint32_t DBIF_VIEWMODE_NORMAL = 0x0000;

class IDeskBand : public IDockingWindow {
  public:
    using Base = IDockingWindow;
    static constexpr GUID iid = MakeGuid("{EB0FE172-1A3A-11D0-89B3-00A0C90A90AC}");
    [[nodiscard]] virtual HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode,
                                              DESKBANDINFO* info) = 0;

  protected:
    ~IDeskBand() = default;
};

class IInputObject : public com::IUnknown {
  public:
    using Base = com::IUnknown;
    static constexpr GUID iid = MakeGuid("{68284FAA-6A48-11D0-8C78-00C04FD918B4}");
    [[nodiscard]] virtual HRESULT UIActivateIO(BOOL activate, MSG* msg) = 0;
    // S_OK when the object has the keyboard focus, S_FALSE otherwise.
    [[nodiscard]] virtual HRESULT HasFocusIO() = 0;
    // S_OK when the object used the key, S_FALSE otherwise.
    [[nodiscard]] virtual HRESULT TranslateAcceleratorIO(MSG* msg) = 0;

  protected:
    ~IInputObject() = default;
};

class IInputObjectSite : public com::IUnknown {
  public:
    using Base = com::IUnknown;
    static constexpr GUID iid = MakeGuid("{F1DB8392-7331-11D0-8C99-00A0C92DBFE8}");
    virtual HRESULT OnFocusChangeIS(com::IUnknown* object, BOOL hasFocus) = 0;

  protected:
    ~IInputObjectSite() = default;
};

// Commands between a band and its site; the site only leads on to its services here.
class IOleCommandTarget : public com::IUnknown {
  public:
    using Base = com::IUnknown;
    static constexpr GUID iid = MakeGuid("{B722BCCB-4E68-101B-A2BC-00AA00404770}");
    [[nodiscard]] virtual HRESULT Exec(const GUID* group, std::uint32_t command,
                                       std::uint32_t options, const com::Variant* in,
                                       com::Variant* out) = 0;

  protected:
    ~IOleCommandTarget() = default;
};

// The menu a band puts its context-menu commands into (the stand-in of a menu handle). A
// command is an action whose data is its command number.
using MenuHandle = QMenu*;

// Inserts a command before the item at `position` (at the end when there is none).
void InsertMenuCommand(MenuHandle menu, std::uint32_t position, std::uint32_t command,
                       const QString& text, bool enabled = true);
void InsertMenuSeparator(MenuHandle menu, std::uint32_t position);
// The command number of a chosen action; 0 for none.
std::uint32_t MenuCommandOf(const QAction* action);

inline constexpr std::uint32_t CMF_NORMAL = 0;

// What InvokeCommand gets: `verb` is a command offset (below 65536) or, above, the address of a
// verb name (text), as in the old interface.
struct CMINVOKECOMMANDINFO {
    std::uint32_t mask = 0;
    WindowHandle hwnd = 0;
    std::uintptr_t verb = 0;
    std::int32_t show = 1;
};

// Commands a band adds to the menu its bar shows on a right click.
class IContextMenu : public com::IUnknown {
  public:
    using Base = com::IUnknown;
    static constexpr GUID iid = MakeGuid("{000214E4-0000-0000-C000-000000000046}");
    // Inserts the band's commands at `index`, numbered from `firstCommand` (up to
    // `lastCommand`); a success code whose value is how many numbers it used.
    [[nodiscard]] virtual HRESULT QueryContextMenu(MenuHandle menu, std::uint32_t index,
                                                   std::uint32_t firstCommand,
                                                   std::uint32_t lastCommand,
                                                   std::uint32_t flags) = 0;
    [[nodiscard]] virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) = 0;
    [[nodiscard]] virtual HRESULT GetCommandString(std::uintptr_t command, std::uint32_t type,
                                                   std::uint32_t* reserved, char* name,
                                                   std::uint32_t size) = 0;

  protected:
    ~IContextMenu() = default;
};

// The category of horizontal explorer bars (bars along the bottom of the window).
inline constexpr GUID CATID_CommBand = MakeGuid("{00021494-0000-0000-C000-000000000046}");

}  // namespace kavo::browser
