/*
 * Opens browser windows with the bar shown, and reads and drives the bar through its real widgets.
 * The fixture serves small titled pages and shows the bar through the browser object; the free
 * functions then go from a window to its band host, the bar's site window and the list view
 * inside. Nothing found on the way is kept, so each call sees the present state. The readers take
 * a missing list as empty, while the functions that click or open the menu need a bar that is
 * already there.
 */
#include "tests/windowlist/WindowListTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/band/BandHost.h"
#include "windowlist/LirraBar.h"
#include "windowlist/PellisIds.h"
#include "windowlist/WindowPlacement.h"

namespace kavo::test {

using browser::BandHost;
using browser::BrowserWindow;

// Gives the exit code of the tool, or -1 when it could not be started, crashed or ran longer than
// 20 seconds; callers therefore need only compare with 0.
int RunRegsvr32(bool unregister) {
    QStringList args{QStringLiteral("/s")};
    if (unregister) {
        args << QStringLiteral("/u");
    }
    args << QStringLiteral(KAVO_PELLIS_LIBRARY);
    QProcess process;
    process.start(QStringLiteral(KAVO_REGSVR32), args);
    if (!process.waitForFinished(20000)) {
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

WindowListFixture::WindowListFixture() {
    browser::InstallBrowserObjects(Process());
    const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    for (int i = 0; i < 6; ++i) {
        // The path letter and the title go together: i = 2 serves "/c" with the title "Charlie".
        const QByteArray path = "/" + QByteArray(1, static_cast<char>('a' + i));
        Page(path, "<html><head><title>" + QByteArray(names[i]) + "</title></head><body>" +
                       QByteArray(names[i]) + "</body></html>");
    }
}

BrowserWindow* WindowListFixture::OpenListed(const QByteArray& path) {
    BrowserWindow* window = OpenAndWait(Url(path));
    if (window == nullptr) {
        return nullptr;
    }
    window->resize(640, 400);
    // A window may come up with its bar already shown; it is asked for only when it is not.
    if (!IsBarShown(window) && !ShowBar(window, true)) {
        return nullptr;
    }
    // A shown bar need not have its list view yet, and the callers use the list at once, so the
    // window is handed out only when the list can be found.
    return WaitUntil([&] { return ListOf(window) != nullptr; }) ? window : nullptr;
}

bool WindowListFixture::ShowBar(BrowserWindow* window, bool show) {
    com::ComPtr<browser::WebBrowser> object = browser::WebBrowser::Of(window);
    return object->ShowBrowserBar(com::Variant(com::GuidToU16String(windowlist::CLSID_Lirra)),
                                  com::Variant(show), com::Variant()) == com::S_OK;
}

bool WindowListFixture::IsBarShown(BrowserWindow* window) {
    BandHost* host = BandHost::Of(window);
    return host != nullptr && host->IsBarShown(windowlist::CLSID_Lirra);
}

// Null when the window, its host, the site or the list is missing, which lets callers poll it
// while a bar is being set up or taken down.
QListView* ListOf(BrowserWindow* window) {
    BandHost* host = window != nullptr ? BandHost::Of(window) : nullptr;
    QWidget* site = host != nullptr ? host->SiteWindow(windowlist::CLSID_Lirra) : nullptr;
    return site != nullptr ? qobject_cast<QListView*>(
                                 browser::FindDescendant(site, windowlist::kListControlClass))
                           : nullptr;
}

// No list and a list without rows both give an empty result; use IsBarShown to tell them apart.
QStringList Titles(BrowserWindow* window) {
    QStringList titles;
    if (QListView* list = ListOf(window)) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            titles << list->model()->index(row, 0).data().toString();
        }
    }
    return titles;
}

QList<int> Selected(BrowserWindow* window) {
    QList<int> rows;
    if (QListView* list = ListOf(window)) {
        for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
            rows << index.row();
        }
    }
    // The selection model promises no order, so the rows are sorted to compare with a plain list
    // such as {0, 2}.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool WaitForTitles(BrowserWindow* window, const QStringList& titles) {
    return WaitUntil([&] { return Titles(window) == titles; }, 10000);
}

namespace {

bool IsToolWindow(const QWidget* window) {
    // Qt::Tool shares bits with the other window types, even with a plain window, so the type is
    // masked out and compared whole; testing single bits would match ordinary windows.
    return (window->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
}

}  // namespace

// Both signs are needed: a window merely moved far down is not hidden, nor is a tool window near
// the top. With the offset at 3000, a place with top 100 is hidden at 3100.
bool IsHidden(const QWidget* window) {
    return window->geometry().top() >= windowlist::kHiddenOffset && IsToolWindow(window);
}

// Not the opposite of IsHidden: a visible window at another place or size fails both.
bool IsOnScreenAt(const QWidget* window, const QRect& place) {
    return window->isVisible() && !IsToolWindow(window) && window->geometry() == place;
}

void ClickItem(BrowserWindow* window, int index) {
    QListView* list = ListOf(window);
    const QRect item = list->visualRect(list->model()->index(index, 0));
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
}

void PressCtrlShiftInPage(BrowserWindow* window, bool rightShift) {
    QWidget* page = browser::FindDescendant(window, browser::kContentWindowClass);
    // X11 key codes and symbols of the two Shift keys.
    const quint32 scanCode = rightShift ? 62 : 50;
    // Qt reports Key_Shift for either key; only the native code and symbol tell left from right.
    const quint32 keySym = rightShift ? 0xFFE2 : 0xFFE1;
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, 0xFFE3, 0);
    QApplication::sendEvent(page, &ctrl);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier,
                    scanCode, keySym, 0);
    QApplication::sendEvent(page, &shift);
}

// Returns the entries in menu order, greyed ones marked and separators as "-". An empty command
// chooses nothing, which just reads the menu.
QStringList ChooseFromBarMenu(BrowserWindow* window, const QString& command) {
    QStringList offered;
    BandHost::SetMenuChooser([&](QMenu& shown, const QPoint&) -> QAction* {
        QAction* chosen = nullptr;
        for (QAction* a : shown.actions()) {
            offered << (a->isSeparator()
                            ? QStringLiteral("-")
                            : a->text() +
                                  (a->isEnabled() ? QString() : QStringLiteral(" (greyed)")));
            // Compared with the bare text, so a greyed entry would be chosen too; callers check
            // the returned list for the unmarked name.
            if (!command.isEmpty() && a->text() == command) {
                chosen = a;
            }
        }
        return chosen;
    });
    QWidget* bar = browser::FindDescendant(
        BandHost::Of(window)->SiteWindow(windowlist::CLSID_Lirra), windowlist::kBarWindowClass);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), bar->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar, &click);
    // The chooser refers to this call's local variables, so it must be taken out before returning.
    BandHost::SetMenuChooser(nullptr);
    return offered;
}

}  // namespace kavo::test
