#pragma once

// A unit of the toolbar: one concern (the checker's commands, the HTML filters at the page
// events, the mouse gestures, the pop-up rules, ...) that plugs into a CKavoToolBar.
//
// A unit is made once per toolbar by its factory, after the toolbar's children exist, and lives
// as long as the toolbar. In its constructor it registers what it does:
//   - a step of the browser events:   toolbar.Events().AddDocumentComplete(slot, callback)
//     (the slots and their order: BrowserEventOrder.h);
//   - an input report of the content window:  toolbar.Events().AddContentInput(message, cb);
//   - a menu command by number:       toolbar.Menu().AddCommand(number, callback);
//   - the state of menu items:        toolbar.Menu().AddPreparer(submenu, callback);
//   - a step of "save":               toolbar.Menu().AddSaveStep(callback);
//   - a message the toolbar window does not handle itself (KM_OPENTEXT, ...):
//                                     toolbar.AddMessageHandler(number, callback);
//   - the combo box's keys:           toolbar.SetKeyHandler(callback).
// It reads the settings read at creation through toolbar.Settings() (ToolBarSettings.h), the
// per-page flags through toolbar.Page() and the process-wide state through TovelProcess()
// (TovelProcess.h). The script runner and the new-window decision are not units but fields of
// ToolBarParts (runScript, newWindow). A new unit of Tovel.so is listed in TovelParts.cpp.

#include <functional>
#include <memory>

namespace kavo::tovel {

class CKavoToolBar;

class ToolBarUnit {
  public:
    virtual ~ToolBarUnit() = default;
};

// Makes a unit for a toolbar; null when the unit cannot work, which makes the toolbar's creation
// fail (so that the band's SetSite fails and the window shows no toolbar).
using ToolBarUnitFactory = std::function<std::unique_ptr<ToolBarUnit>(CKavoToolBar&)>;

}  // namespace kavo::tovel
