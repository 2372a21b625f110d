#pragma once

// The parts a toolbar window is put together from. The library builds one value of it
// (TovelParts() in Tovel.so) and the band passes it to every toolbar it creates; tests build
// their own. Nothing is looked up globally: a part the value leaves empty is the built-in default
// named at its field.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/WebBrowserInterfaces.h"
#include "toolbar/band/ToolBarUnit.h"

class QMenu;

namespace kavo::tovel {

class CKavoToolBar;
class CheckerConnection;
struct NewWindowEvent;

// The place of the search bar on the toolbar window.
class SearchBarPort {
  public:
    virtual ~SearchBarPort() = default;
    virtual QWidget* Widget() = 0;
    virtual int TotalWidth() const = 0;
    virtual void SetBrowser(browser::IWebBrowser2* browser) = 0;
    virtual void SetPopupIndicator(bool on) = 0;
    // One more window suppressed since the indicator was last reset.
    virtual void CountSuppressedPopup() {}
    // The search of a picked search-history entry, in the current window.
    virtual void SearchHistoryEntry(const std::string& /*words*/) {}
    // The current search words of the process (CP932), in order; a new toolbar shows them.
    virtual std::vector<std::string> CurrentWords() const { return {}; }
};
using SearchBarFactory = std::function<std::unique_ptr<SearchBarPort>(CKavoToolBar&)>;

// The connection to the update checker; null when the checker cannot be reached, and then the
// toolbar is not created.
using CheckerFactory = std::function<std::unique_ptr<CheckerConnection>(CKavoToolBar&)>;

// A script of the script folder started for a toolbar: its name (CP932, without ".ksp") and the
// browser it runs against. The name may be followed by a space and the script's argument (a run
// command: Ctrl+Enter text, a script engine's command); newWindow asks for results in a new window.
struct ScriptRequest {
    CKavoToolBar* toolbar = nullptr;
    std::string name;
    browser::IWebBrowser2* browser = nullptr;
    bool newWindow = false;
};
using ScriptRunner = std::function<void(const ScriptRequest&)>;

// Decides a new-window request of the browser; cancels it (event.Cancel()) to suppress it.
using NewWindowDecision = std::function<void(CKavoToolBar&, NewWindowEvent&)>;

// Loads submenu `index` of menu resource 207 (0 the main menu, 1 the page menu, 2 the pop-up
// counter's menu) as a menu whose actions carry their command numbers as data().
using MenuLoader = std::function<std::unique_ptr<QMenu>(int index, QWidget* parent)>;

struct ToolBarParts {
    // The search bar; an empty place of no width when unset.
    SearchBarFactory searchBar;
    // The checker connection; CheckerConnection::Connect when unset.
    CheckerFactory checker;
    // Menu resource 207; LoadMenu207 when unset.
    MenuLoader menus;
    // The mouse-gesture recogniser; MouseGestures when unset.
    ToolBarUnitFactory gestures;
    // The page tools (HTML filters at the page events, the document sink, the link list, ...),
    // attached in this order.
    std::vector<ToolBarUnitFactory> pageTools;
    // Further units (search-bar steps, the address-bar hook's switch, ...), attached after the
    // page tools.
    std::vector<ToolBarUnitFactory> units;
    // Runs a script picked from the combo box; nothing when unset.
    ScriptRunner runScript;
    // The pop-up decision at NewWindow2; every window allowed when unset.
    NewWindowDecision newWindow;
};

}  // namespace kavo::tovel
