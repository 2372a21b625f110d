#pragma once

// Browser windows that show the window list bar, for the window list tests.

#include <QListView>
#include <QString>
#include <QStringList>

#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
class BrowserWindow;
}

namespace kavo::test {

// Runs build/bin/regsvr32 on Pellis.so (with /u to unregister); the exit code.
int RunRegsvr32(bool unregister = false);

// A browser process whose windows can show the bar; pages "/a" .. "/f" titled "Alpha" ..
// "Foxtrot" (the title of "/x?t=T" is T).
class WindowListFixture : public BrowserFixture {
  public:
    WindowListFixture();
    // Opens a window on `path`, waits for its page and shows the bar (a window opened after one
    // has shown it shows it by itself).
    browser::BrowserWindow* OpenListed(const QByteArray& path);
    bool ShowBar(browser::BrowserWindow* window, bool show);
    static bool IsBarShown(browser::BrowserWindow* window);
};

// The bar's list control in a window; null without one.
QListView* ListOf(browser::BrowserWindow* window);
QStringList Titles(browser::BrowserWindow* window);
QList<int> Selected(browser::BrowserWindow* window);
// Waits until the window's list shows exactly these titles.
bool WaitForTitles(browser::BrowserWindow* window, const QStringList& titles);

// Pushed off screen and out of the taskbar by list mode.
bool IsHidden(const QWidget* window);
bool IsOnScreenAt(const QWidget* window, const QRect& place);

// Clicks the item at `index` of the window's list.
void ClickItem(browser::BrowserWindow* window, int index);
// Ctrl held, then the left or right Shift key goes down in the window's page.
void PressCtrlShiftInPage(browser::BrowserWindow* window, bool rightShift);

// Shows the bar's context menu in the window and chooses the command with that text (nothing
// when empty); the offered entries as "text", "text (greyed)" or "-".
QStringList ChooseFromBarMenu(browser::BrowserWindow* window, const QString& command);

}  // namespace kavo::test
