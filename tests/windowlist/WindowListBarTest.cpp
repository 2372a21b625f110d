// The window list bar in real browser windows of one process, list mode on: the list follows
// windows opening, closing and changing titles; clicks and the Ctrl+Shift keys switch windows
// into the place of the current one; the context menu closes the right windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/band/BandHost.h"
#include "platform/browser/band/BandInterfaces.h"
#include "tests/windowlist/WindowListTestSupport.h"
#include "windowlist/PellisIds.h"

namespace kavo::test {
namespace {

using browser::BrowserWindow;

class WindowListBarTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(), 0); }
};

TEST_F(WindowListBarTest, ListFollowsWindowsAndSwitchesByClickAndKeys) {
    WindowListFixture f;
    QPointer<BrowserWindow> alpha = f.OpenListed("/a");
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(WaitForTitles(alpha, {QStringLiteral("Alpha")}));
    const QRect place = alpha->geometry();
    EXPECT_TRUE(IsOnScreenAt(alpha, place));
    // Each window opened later comes to the front in the place of the one in front, which is
    // hidden (unmapped, its place kept 3000 pixels down).
    QPointer<BrowserWindow> bravo = f.OpenListed("/b");
    ASSERT_NE(bravo, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(bravo, place) && IsHidden(alpha); }));
    EXPECT_FALSE(alpha->isVisible());
    QPointer<BrowserWindow> charlie = f.OpenListed("/c");
    ASSERT_NE(charlie, nullptr);
    const QStringList three{QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                            QStringLiteral("Charlie")};
    for (BrowserWindow* w : {alpha.data(), bravo.data(), charlie.data()}) {
        EXPECT_TRUE(WaitForTitles(w, three)) << Titles(w).join(QLatin1Char(',')).toStdString();
    }
    EXPECT_TRUE(WaitUntil([&] { return IsHidden(alpha) && IsHidden(bravo); }));
    EXPECT_TRUE(IsOnScreenAt(charlie, place));
    EXPECT_TRUE(WaitUntil([&] { return Selected(charlie) == QList<int>{2}; }));
    if (const QByteArray shot = qgetenv("KAVO_PELLIS_SHOT"); !shot.isEmpty()) {
        charlie->grab().save(QString::fromLocal8Bit(shot));
    }

    // A title change shows in every bar.
    ASSERT_TRUE(f.NavigateAndWait(bravo, f.Url("/d")));
    const QStringList renamed{QStringLiteral("Alpha"), QStringLiteral("Delta"),
                              QStringLiteral("Charlie")};
    EXPECT_TRUE(WaitForTitles(alpha, renamed));
    EXPECT_TRUE(WaitForTitles(charlie, renamed));

    // A click on another entry brings that window to this one's place; this one leaves.
    ClickItem(charlie, 1);
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(bravo, place) && IsHidden(charlie); }));
    EXPECT_TRUE(WaitUntil(
        [&] { return Selected(alpha) == QList<int>{1} && Selected(charlie) == QList<int>{1}; }));
    // A click on the window's own entry changes nothing.
    ClickItem(bravo, 1);
    EXPECT_TRUE(test::StaysFalse(
        [&] { return !IsOnScreenAt(bravo, place) || !IsHidden(alpha) || !IsHidden(charlie); },
        100));
    EXPECT_TRUE(IsOnScreenAt(bravo, place));
    EXPECT_TRUE(IsHidden(alpha) && IsHidden(charlie));

    // Ctrl and the left Shift key in the second window's page: the first window.
    PressCtrlShiftInPage(bravo, false);
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(alpha, place) && IsHidden(bravo); }));
    // From the first, the left Shift key goes round to the last ...
    PressCtrlShiftInPage(alpha, false);
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(charlie, place) && IsHidden(alpha); }));
    // ... and from the last, the right Shift key round to the first.
    PressCtrlShiftInPage(charlie, true);
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(alpha, place) && IsHidden(charlie); }));
    EXPECT_TRUE(WaitUntil([&] { return Selected(bravo) == QList<int>{0}; }));

    // Closing the active window puts the last one of the list in its place.
    alpha->close();
    ASSERT_TRUE(WaitUntil([&] { return alpha == nullptr; }));
    EXPECT_TRUE(WaitForTitles(bravo, {QStringLiteral("Delta"), QStringLiteral("Charlie")}));
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(charlie, place) && IsHidden(bravo); }));
    EXPECT_TRUE(WaitUntil([&] { return Selected(bravo) == QList<int>{1}; }));

    charlie->close();
    bravo->close();
    EXPECT_TRUE(WaitUntil([&] { return charlie == nullptr && bravo == nullptr; }));
}

TEST_F(WindowListBarTest, ContextMenuClosesTheChosenWindows) {
    WindowListFixture f;
    QList<QPointer<BrowserWindow>> windows;
    for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) {
        windows << QPointer<BrowserWindow>(f.OpenListed(path));
        ASSERT_NE(windows.last(), nullptr);
    }
    BrowserWindow* first = windows[0];
    ASSERT_TRUE(WaitUntil([&] { return Titles(first).size() == 5; }));
    const auto alive = [&] {
        QList<bool> out;
        for (const auto& w : windows) {
            out << (w != nullptr);
        }
        return out;
    };

    // Without a selection the commands on selected windows are greyed.
    ListOf(first)->clearSelection();
    EXPECT_EQ(ChooseFromBarMenu(first, {}),
              (QStringList{QStringLiteral("閉じる (greyed)"),
                           QStringLiteral("後にあるのを閉じる (greyed)"),
                           QStringLiteral("前にあるのを閉じる (greyed)"),
                           QStringLiteral("すべて閉じる"), QStringLiteral("-")}));

    // "閉じる" closes the selected windows only.
    ListOf(first)->selectionModel()->select(ListOf(first)->model()->index(4, 0),
                                            QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(ChooseFromBarMenu(first, QStringLiteral("閉じる")).first(), QStringLiteral("閉じる"));
    EXPECT_TRUE(WaitUntil([&] { return alive() == (QList<bool>{true, true, true, true, false}); }));
    ASSERT_TRUE(WaitForTitles(first, {QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                                      QStringLiteral("Charlie"), QStringLiteral("Delta")}));

    // "後にあるのを閉じる" with the second of four selected closes the second, third and fourth.
    ListOf(first)->selectionModel()->select(ListOf(first)->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(ChooseFromBarMenu(first, QStringLiteral("後にあるのを閉じる"))
                    .contains(QStringLiteral("後にあるのを閉じる")))
        << "offered and not greyed";
    EXPECT_TRUE(WaitUntil([&] {
        return alive() == (QList<bool>{true, false, false, false, false});
    }));
    EXPECT_TRUE(WaitForTitles(first, {QStringLiteral("Alpha")}));

    // "前にあるのを閉じる" closes the selected one and all before it.
    windows << QPointer<BrowserWindow>(f.OpenListed("/e"))
            << QPointer<BrowserWindow>(f.OpenListed("/f"));
    ASSERT_TRUE(WaitForTitles(
        first, {QStringLiteral("Alpha"), QStringLiteral("Echo"), QStringLiteral("Foxtrot")}));
    BrowserWindow* last = windows.last();
    ASSERT_TRUE(WaitForTitles(
        last, {QStringLiteral("Alpha"), QStringLiteral("Echo"), QStringLiteral("Foxtrot")}));
    ListOf(last)->selectionModel()->select(ListOf(last)->model()->index(1, 0),
                                           QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(ChooseFromBarMenu(last, QStringLiteral("前にあるのを閉じる"))
                    .contains(QStringLiteral("前にあるのを閉じる")))
        << "offered and not greyed";
    EXPECT_TRUE(WaitUntil([&] {
        return alive() == (QList<bool>{false, false, false, false, false, false, true});
    }));
    EXPECT_TRUE(WaitForTitles(last, {QStringLiteral("Foxtrot")}));
    // The window that is left is the active one now, on screen.
    EXPECT_TRUE(WaitUntil([&] { return !IsHidden(last) && last->isVisible(); }));

    // "すべて閉じる" closes every listed window.
    windows << QPointer<BrowserWindow>(f.OpenListed("/a"));
    ASSERT_TRUE(WaitForTitles(last, {QStringLiteral("Foxtrot"), QStringLiteral("Alpha")}));
    EXPECT_TRUE(ChooseFromBarMenu(last, QStringLiteral("すべて閉じる"))
                    .contains(QStringLiteral("すべて閉じる")))
        << "offered and not greyed";
    EXPECT_TRUE(WaitUntil([&] { return windows[6] == nullptr && windows[7] == nullptr; }));
}

TEST_F(WindowListBarTest, UntitledWindowIsListedAsBlankPageAndPopupsAreNot) {
    WindowListFixture f;
    QPointer<BrowserWindow> alpha = f.OpenListed("/a");
    ASSERT_NE(alpha, nullptr);
    QPointer<BrowserWindow> blank = f.Process().OpenWindow();
    ASSERT_TRUE(WaitUntil([&] { return WindowListFixture::IsBarShown(blank); }));
    EXPECT_TRUE(WaitForTitles(alpha, {QStringLiteral("Alpha"), QStringLiteral("空白ページ")}))
        << Titles(alpha).join(QLatin1Char(',')).toStdString();
    // A window without toolbars (a pop-up) shows a bar but is not listed.
    QPointer<BrowserWindow> popup = f.Process().OpenWindow(f.Url("/c"));
    popup->SetPopup(true);
    ASSERT_TRUE(f.ShowBar(popup, true));
    EXPECT_TRUE(WaitUntil([&] { return Titles(popup).size() == 2; }));
    EXPECT_TRUE(test::StaysFalse([&] { return Titles(alpha).size() != 2; }, 200));
    EXPECT_EQ(Titles(alpha).size(), 2);
    for (BrowserWindow* w : {popup.data(), blank.data(), alpha.data()}) {
        w->close();
    }
    EXPECT_TRUE(
        WaitUntil([&] { return alpha == nullptr && blank == nullptr && popup == nullptr; }));
}

TEST_F(WindowListBarTest, KeysInTheListGoToThePageOrSwitchWindows) {
    WindowListFixture f;
    QPointer<BrowserWindow> alpha = f.OpenListed("/a");
    ASSERT_NE(alpha, nullptr);
    const QRect place = alpha->geometry();
    QPointer<BrowserWindow> bravo = f.OpenListed("/b");
    ASSERT_TRUE(WaitForTitles(alpha, {QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    ASSERT_TRUE(WaitUntil([&] { return IsHidden(alpha) && IsOnScreenAt(bravo, place); }));

    // An ordinary key moves the focus to the page, which gets the key.
    QListView* list = ListOf(bravo);
    ASSERT_TRUE(WaitUntil([&] { return Selected(bravo) == QList<int>{1}; }));
    list->setFocus();
    QWidget* page = browser::FindDescendant(bravo, browser::kContentWindowClass);
    ASSERT_NE(page, nullptr);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(bravo->focusWidget(), page);
    EXPECT_EQ(Selected(bravo), QList<int>{1});  // the list did not move its selection

    // Ctrl and the right Shift key in the list: the next window, round to the first.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, 62,
                    0xFFE2, 0);
    QApplication::sendEvent(list, &shift);
    EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(alpha, place) && IsHidden(bravo); }));
    for (BrowserWindow* w : {alpha.data(), bravo.data()}) {
        w->close();
    }
    EXPECT_TRUE(WaitUntil([&] { return alpha == nullptr && bravo == nullptr; }));
}

TEST_F(WindowListBarTest, BarAnswersTheBrowserAsAnExplorerBar) {
    WindowListFixture f;
    QPointer<BrowserWindow> alpha = f.OpenListed("/a");
    ASSERT_NE(alpha, nullptr);
    com::ComPtr<com::IUnknown> object =
        browser::BandHost::Of(alpha)->BandObject(windowlist::CLSID_Lirra);
    ASSERT_TRUE(object);
    com::ComPtr<browser::IDeskBand> band;
    com::ComPtr<browser::IContextMenu> menu;
    com::ComPtr<com::IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(browser::IDeskBand::iid, band.ReleaseAndGetVoidAddress()),
              com::S_OK);
    ASSERT_EQ(object->QueryInterface(browser::IContextMenu::iid, menu.ReleaseAndGetVoidAddress()),
              com::S_OK);
    EXPECT_EQ(object->QueryInterface(windowlist::ILirra::iid, dispatch.ReleaseAndGetVoidAddress()),
              com::S_OK);

    browser::DESKBANDINFO info;
    info.mask = 0x7F;
    ASSERT_EQ(band->GetBandInfo(7, browser::DBIF_VIEWMODE_NORMAL, &info), com::S_OK);
    EXPECT_EQ(info.minSize.x, 250);
    EXPECT_EQ(info.minSize.y, 20);
    EXPECT_EQ(info.maxSize.x, 0);
    EXPECT_EQ(info.maxSize.y, -1);
    EXPECT_EQ(info.actual.x, 250);
    EXPECT_EQ(info.integral.y, 1);
    EXPECT_EQ(info.modeFlags, browser::DBIMF_VARIABLEHEIGHT);
    EXPECT_EQ(info.mask & (browser::DBIM_TITLE | browser::DBIM_BKCOLOR), 0u);
    EXPECT_EQ(band->ResizeBorderDW(nullptr, nullptr, 0), com::E_NOTIMPL);

    QMenu shown;
    EXPECT_EQ(menu->QueryContextMenu(&shown, 0, 100, 200, browser::CMF_NORMAL), 5);
    EXPECT_EQ(browser::MenuCommandOf(shown.actions().at(3)), 103u);
    browser::CMINVOKECOMMANDINFO invoke;
    for (std::uintptr_t verb : {std::uintptr_t{4}, std::uintptr_t{0x10000}}) {
        invoke.verb = verb;
        EXPECT_EQ(menu->InvokeCommand(&invoke), com::E_INVALIDARG) << verb;
    }
    EXPECT_EQ(menu->GetCommandString(0, 0, nullptr, nullptr, 0), com::E_NOTIMPL);
    // Closing with nothing selected closes nothing.
    ListOf(alpha)->clearSelection();
    invoke.verb = 0;
    EXPECT_EQ(menu->InvokeCommand(&invoke), com::S_OK);
    EXPECT_TRUE(test::StaysFalse([&] { return alpha == nullptr; }, 100));
    EXPECT_NE(alpha, nullptr);
    alpha->close();
    EXPECT_TRUE(WaitUntil([&] { return alpha == nullptr; }));
}

}  // namespace
}  // namespace kavo::test
