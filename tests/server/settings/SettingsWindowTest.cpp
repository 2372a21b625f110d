/*
 * Checks what the settings window does by itself: its menus, selection, sorting, message boxes,
 * saved placement, and its hold on the check engine. Commands are mostly run by id through the
 * fixture, while mouse and key events are sent where the input path is the point. Effects are then
 * read from the shared item list, the settings values, the settings file and the recorders.
 * Answers to message boxes are queued before the command that asks. The dirty flag is often
 * cleared just before a command, so that what it holds afterwards is that command's doing.
 */
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "platform/profile/Profile.h"
#include "server/settings/SettingsCommands.h"
#include "tests/server/settings/SettingsWindowFixture.h"
#include "tests/support/FileWritesFail.h"

namespace kavo::settings {
namespace {

using namespace test_support;
namespace cmd = command;

class SettingsWindowTest : public SettingsWindowFixture {
  protected:
    fs::path Ini() const { return folder.GeneralSettingsFile(); }
    // The odd default marks a missing key: a result of -12345 means that nothing was written under
    // that name.
    int IniInt(const char* key) const { return profile::GetInt(Ini(), "Oskel", key, -12345); }
    // Fetched afresh at each call, because closing and reopening the window makes a new header.
    QHeaderView& Header() { return *window->widget()->list()->horizontalHeader(); }
    // Clicks the middle of a section, away from the edges where a press would start a resize. With
    // the default widths and no scrolling, column 8 begins at 950 and is 50 wide, so the click
    // lands at x = 975.
    void ClickHeader(int column) {
        QHeaderView& header = Header();
        const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                        header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
    }
    // The point is in viewport coordinates, so mouse events using it go to the list's viewport and
    // not to the list.
    QPoint RowCentre(int row) {
        QTableView& list = *window->widget()->list();
        return list.visualRect(list.model()->index(row, 0)).center();
    }
};

TEST_F(SettingsWindowTest, ShowSettingDlgCreatesOneWindowAndBringsItForward) {
    Build();
    AddItem("a");
    AddItem("b");
    // Starts at a value that is neither answer, so the 0 below must have been written by the call.
    std::int32_t shown = -1;
    ASSERT_EQ(checker->get_IsShowSettingWnd(&shown), com::S_OK);
    EXPECT_EQ(shown, 0);

    SettingsWindowWidget& widget = Open();
    EXPECT_EQ(checker->get_IsShowSettingWnd(&shown), com::S_OK);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(widget.windowTitle(), QString::fromUtf16(u"アイテムの設定"));
    EXPECT_EQ(widget.objectName(), QStringLiteral("OskelSetting"));
    EXPECT_EQ(widget.list()->model()->rowCount(), 2);
    EXPECT_EQ(widget.list()->model()->columnCount(), 10);
    // X and Y place the window's frame; Width and Height are its size inside the frame.
    EXPECT_EQ(widget.pos(), QPoint(20, 20));
    EXPECT_EQ(widget.size(), QSize(580, 215));
    // No widths have been saved in this fresh folder, so these are the defaults, in column order.
    const int widths[] = {200, 70, 50, 70, 110, 230, 110, 110, 50, 200};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Header().sectionSize(i), widths[i]) << i;
    }
    // Row 0 is the list's first item, as the list stands now.
    EXPECT_EQ(widget.list()->model()->index(0, 0).data().toString(), QStringLiteral("a"));

    // A second ShowSettingDlg must find the minimised window, restore it and reuse the same widget
    // instead of making another.
    widget.showMinimized();
    Open();
    EXPECT_EQ(window->widget(), &widget);
    EXPECT_FALSE(widget.isMinimized());
}

TEST_F(SettingsWindowTest, MenuCommandsTextsAndPlaces) {
    SettingsWindowWidget& widget = Open();
    struct Entry {
        int id;
        const char16_t* menu;
        const char16_t* text;
    };
    // The order of this table is part of the test: entries of one menu have to stand in the order
    // in which the menu shows them.
    const Entry entries[] = {
        {cmd::NewItem, u"ファイル(&F)", u"新規アイテム追加(&N)"},
        {cmd::AddFromFavorites, u"ファイル(&F)", u"IEのお気に入りから追加(&I)"},
        {cmd::SaveSettings, u"ファイル(&F)", u"設定の強制保存(&S)"},
        {cmd::ReloadSettings, u"ファイル(&F)", u"設定のリロード(&R)"},
        {cmd::Exit, u"ファイル(&F)", u"設定の終了(&X)"},
        {cmd::SelectAll, u"編集(&E)", u"すべて選択(&A)"},
        {cmd::InvertSelection, u"編集(&E)", u"選択の切り替え(&I)"},
        {cmd::DeleteSelected, u"編集(&E)", u"選択アイテムを削除(&D)\tDEL"},
        {cmd::OpenPage, u"アイテム(&I)", u"IEで開く(&O)"},
        {cmd::OpenTarget, u"アイテム(&I)", u"チェック対象をIEで開く(&T)"},
        {cmd::EditItem, u"アイテム(&I)", u"アイテム設定(&S)..."},
        {cmd::FetchInfo, u"アイテム(&I)", u"情報の取得(&G)"},
        {cmd::ClearInfo, u"アイテム(&I)", u"情報のクリア(&D)"},
        {cmd::CheckNow, u"アイテム(&I)", u"強制チェック開始(&C)"},
        {cmd::HeaderAndSource, u"アイテム(&I)", u"ヘッダ/ソース取得(&H)..."},
        {cmd::DoubleClickOpens, u"動作設定(&S)", u"ダブルクリックでURLを開く(&D)"},
        {cmd::GlobalSettings, u"動作設定(&S)", u"全体の設定(&G)..."},
    };
    QStringList menus;
    for (QAction* top : widget.menuBar()->actions()) {
        menus << top->text();
    }
    EXPECT_EQ(
        menus,
        (QStringList{QString::fromUtf16(u"ファイル(&F)"), QString::fromUtf16(u"編集(&E)"),
                     QString::fromUtf16(u"アイテム(&I)"), QString::fromUtf16(u"動作設定(&S)")}));
    int previousIndex = -1;
    QString previousMenu;
    for (const Entry& e : entries) {
        QAction* action = widget.action(e.id);
        ASSERT_NE(action, nullptr) << e.id;
        EXPECT_EQ(action->text(), QString::fromUtf16(e.text)) << e.id;
        EXPECT_EQ(action->data().toInt(), e.id);
        // Each action is a child of the menu it was added to, so the parent tells where it is
        // placed.
        auto* menu = qobject_cast<QMenu*>(action->parent());
        ASSERT_NE(menu, nullptr) << e.id;
        EXPECT_EQ(menu->title(), QString::fromUtf16(e.menu)) << e.id;
        // In the order of the table within each menu.
        const int index = static_cast<int>(menu->actions().indexOf(action));
        // Positions are compared within one menu only; the first entry of a new menu has nothing
        // to follow. The test asks for a greater index, not the next one, so other entries such as
        // separators may lie between.
        if (menu->title() == previousMenu) {
            EXPECT_GT(index, previousIndex) << e.id;
        }
        previousMenu = menu->title();
        previousIndex = index;
    }
    EXPECT_TRUE(widget.action(cmd::DoubleClickOpens)->isCheckable());
}

TEST_F(SettingsWindowTest, EnabledStatesFollowTheSelection) {
    Build();
    for (const char* name : {"a", "b", "c"}) {
        AddItem(name);
    }
    SettingsWindowWidget& widget = Open();
    // The first group stays enabled whatever is selected, the second needs at least one row, and
    // the third needs exactly one.
    const int always[] = {
        cmd::NewItem,       cmd::AddFromFavorites, cmd::SaveSettings,    cmd::ReloadSettings,
        cmd::Exit,          cmd::SelectAll,        cmd::InvertSelection, cmd::DoubleClickOpens,
        cmd::GlobalSettings};
    const int forSelection[] = {cmd::DeleteSelected, cmd::FetchInfo, cmd::ClearInfo, cmd::CheckNow};
    const int forOne[] = {cmd::OpenPage, cmd::OpenTarget, cmd::EditItem, cmd::HeaderAndSource};
    auto* menu = qobject_cast<QMenu*>(widget.action(cmd::OpenPage)->parent());
    ASSERT_NE(menu, nullptr);
    // The action that stands for the whole menu in the menu bar; it is disabled too when nothing
    // is selected.
    QAction* itemMenu = menu->menuAction();

    struct Case {
        const char* name;
        std::vector<int> rows;
        bool selection, one;
    };
    // The last case repeats the first after a selection was made, which shows that commands are
    // disabled again and do not merely start out disabled.
    const Case cases[] = {
        {"none", {}, false, false},
        {"one", {1}, true, true},
        {"two", {0, 2}, true, false},
        {"back to none", {}, false, false},
    };
    for (const Case& c : cases) {
        Select({});
        for (int row : c.rows) {
            // Select takes a braced list and cannot be given a vector, so the rows of the case are
            // added here in the same way, after Select({}) has cleared the earlier ones.
            widget.list()->selectionModel()->select(
                widget.list()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        for (int id : always) {
            EXPECT_TRUE(widget.action(id)->isEnabled()) << c.name << " " << id;
        }
        for (int id : forSelection) {
            EXPECT_EQ(widget.action(id)->isEnabled(), c.selection) << c.name << " " << id;
        }
        for (int id : forOne) {
            EXPECT_EQ(widget.action(id)->isEnabled(), c.one) << c.name << " " << id;
        }
        EXPECT_EQ(itemMenu->isEnabled(), c.selection) << c.name;
    }
}

TEST_F(SettingsWindowTest, SelectAllAndInvert) {
    Build();
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        AddItem(name);
    }
    SettingsWindowWidget& widget = Open();
    Run(cmd::SelectAll);
    EXPECT_EQ(widget.SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    Select({0, 2});
    Run(cmd::InvertSelection);
    // Of rows 0 to 4, with 0 and 2 selected, the inverse is 1, 3 and 4.
    EXPECT_EQ(widget.SelectedRows(), (std::vector<int>{1, 3, 4}));
    // Three rows are selected now, so a command for a single item must be off. Inverting updates
    // the commands just as a click would.
    EXPECT_FALSE(widget.action(cmd::OpenPage)->isEnabled());
}

TEST_F(SettingsWindowTest, DeletingRowsOneAndThreeOfFive) {
    Build();
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        AddItem(name);
    }
    SettingsWindowWidget& widget = Open();
    items.SetItemsDirty(false);
    Select({1, 3});

    // The refusal comes first, so the same selection can be used again for the accepted deletion.
    boxes.QueueAnswer(ui::IDNO);
    Run(cmd::DeleteSelected);
    EXPECT_EQ(items.size(), 5u);
    ASSERT_EQ(boxes.count(), 1u);
    ExpectLastBox(Ansi(u"選択さているアイテムをすべて削除します。よろしいですか？"),
                  Ansi(u"アイテムの設定"), ui::MB_YESNO, &widget);
    EXPECT_FALSE(items.ItemsDirty());

    boxes.QueueAnswer(ui::IDYES);
    Run(cmd::DeleteSelected);
    // Two rows that are not neighbours show up shifting mistakes. Removing row 1 moves "e" to row
    // 3, so going on with the old number 3 would delete "e" and leave a, c, d.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(widget.list()->model()->rowCount(), 3);
    // The selection is dropped after deleting, so the rows that moved up are not left selected by
    // accident.
    EXPECT_TRUE(widget.SelectedRows().empty());
    EXPECT_TRUE(items.ItemsDirty());

    // With nothing selected nothing is asked.
    Run(cmd::DeleteSelected);
    // The count stays at the two earlier questions.
    EXPECT_EQ(boxes.count(), 2u);
}

TEST_F(SettingsWindowTest, DeleteKeyInTheListDeletes) {
    Build();
    AddItem("a");
    AddItem("b");
    SettingsWindowWidget& widget = Open();
    // The key goes to the list widget, which is where it arrives when the user presses it there,
    // and not through the menu command.
    QTest::keyClick(widget.list(), Qt::Key_Delete);
    EXPECT_EQ(boxes.count(), 0u);  // nothing selected

    // A real click is used here, so the test covers selecting by mouse as well as deleting by key.
    QTest::mouseClick(widget.list()->viewport(), Qt::LeftButton, {}, RowCentre(1));
    EXPECT_EQ(widget.SelectedRows(), (std::vector<int>{1}));
    boxes.QueueAnswer(ui::IDYES);
    QTest::keyClick(widget.list(), Qt::Key_Delete);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
}

TEST_F(SettingsWindowTest, HeaderClicksSortEachColumnItsOwnWay) {
    Build();
    // By name the sizes are c 300, a unknown, e 20, b unknown and d 4000, where -1 stands for
    // unknown. The names are out of order as well, so sorting either column has work to do.
    const int sizes[] = {300, -1, 20, -1, 4000};
    const char* names[] = {"c", "a", "e", "b", "d"};
    for (int i = 0; i < 5; ++i) {
        AddItem(names[i])->checkState.size = sizes[i];
    }
    SettingsWindowWidget& widget = Open();
    Select({0});

    ClickHeader(8);  // FileSize ascending: unknown sizes last
    // Ascending gives 20, 300 and 4000 and then the unknown ones. Those two compare equal and keep
    // their earlier order, "a" before "b".
    EXPECT_EQ(Names(), (std::vector<std::string>{"e", "c", "d", "a", "b"}));
    ClickHeader(8);  // then descending: unknown sizes first
    std::vector<std::string> descending = Names();
    // The first two places hold the items of unknown size, whose order between themselves is left
    // open, so the comparison starts at the third.
    EXPECT_EQ(std::vector<std::string>(descending.begin() + 2, descending.end()),
              (std::vector<std::string>{"d", "c", "e"}));
    // Row 4 is now "e" with size 20, and row 0 is one of the unknown sizes, which show as dashes
    // and not as -1.
    EXPECT_EQ(widget.list()->model()->index(4, 8).data().toString(), QStringLiteral("20"));
    EXPECT_EQ(widget.list()->model()->index(0, 8).data().toString(), QStringLiteral("----"));

    ClickHeader(0);  // another column starts ascending
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    ClickHeader(8);  // FileSize remembers that its next sort is ascending again
    // Column 8 has been sorted up and then down, so its next turn is up again, although column 0
    // was sorted in between. Smallest first puts "e" on top.
    EXPECT_EQ(Names()[0], "e");
    // The selection stays on row 0, whatever item is there now.
    EXPECT_EQ(widget.SelectedRows(), (std::vector<int>{0}));
}

TEST_F(SettingsWindowTest, OpeningPagesGoesToTheShell) {
    Build();
    // The first item has separate addresses for opening and checking, the second just a target, so
    // the calls show which address each command takes.
    TargetItemRef withOpen = AddItem("a", "http://t.example/check");
    withOpen->openUrl = "http://t.example/open";
    AddItem("b", "http://t.example/only-target");
    Open();
    items.SetItemsDirty(false);

    Select({0});
    Run(cmd::OpenPage);
    Run(cmd::OpenTarget);
    Select({1});
    // With no address for opening, OpenPage falls back to the target address.
    Run(cmd::OpenPage);
    const std::vector<ui::ShellRecorder::Call> calls = shell.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].target, "http://t.example/open");
    EXPECT_EQ(calls[1].target, "http://t.example/check");
    EXPECT_EQ(calls[2].target, "http://t.example/only-target");
    // Opening a page from this window is not recorded in the item: the list stays unmodified and
    // the time of last opening stays unset.
    EXPECT_FALSE(items.ItemsDirty());
    EXPECT_FALSE(engine::IsSet(withOpen->checkState.lastOpened));

    // With the suite's browser in the program folder the page opens there, as its one argument.
    const fs::path browser = program / "browser";
    test::WriteFile(browser, "#!/bin/sh\n");
    fs::permissions(browser, fs::perms::owner_all);
    // Forgets the three earlier launches, so the next call is number 0.
    shell.Clear();
    Select({0});
    Run(cmd::OpenPage);
    ASSERT_EQ(shell.calls().size(), 1u);
    // The launched target is now the program itself and the page address has moved to the
    // arguments.
    EXPECT_EQ(shell.calls()[0].target, browser.string());
    EXPECT_EQ(shell.calls()[0].arguments, std::vector<std::string>{"http://t.example/open"});
}

TEST_F(SettingsWindowTest, DoubleClickEditsOrOpensByTheSetting) {
    Build();
    AddItem("a", "http://t.example/a");
    AddItem("b", "http://t.example/b");
    SettingsWindowWidget& widget = Open();
    QWidget* viewport = widget.list()->viewport();

    // The first click makes row 1 current and selected before the double click, as it does for a
    // user.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCentre(1));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, RowCentre(1));
    // The sheet callback answers false here, so the item is unchanged and the same row can serve
    // for the second half.
    ASSERT_EQ(sheetItems.size(), 1u);
    EXPECT_EQ(sheetItems[0].name, "b");
    EXPECT_TRUE(shell.calls().empty());

    // Running the command switches the setting over, and the menu's check mark and the value in
    // memory must change together.
    Run(cmd::DoubleClickOpens);
    EXPECT_TRUE(widget.action(cmd::DoubleClickOpens)->isChecked());
    EXPECT_TRUE(settings.values().dblClkOpenUrl);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, RowCentre(1));
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].target, "http://t.example/b");
    // Still one sheet from the first double click, so the second one opened the page instead of
    // editing.
    EXPECT_EQ(sheetItems.size(), 1u);

    // Kept in memory; the file learns it at the next save.
    EXPECT_EQ(IniInt("DblClkOpenUrl"), -12345);
    Run(cmd::SaveSettings);
    EXPECT_EQ(IniInt("DblClkOpenUrl"), 1);
}

TEST_F(SettingsWindowTest, RightClickShowsTheItemMenu) {
    Build();
    AddItem("a");
    SettingsWindowWidget& widget = Open();
    // The context menu is the Item menu of the menu bar, reached here through the parent of one of
    // its actions.
    QMenu* itemMenu = qobject_cast<QMenu*>(widget.action(cmd::OpenPage)->parent());
    ASSERT_NE(itemMenu, nullptr);
    QSignalSpy spy(widget.list(), &QWidget::customContextMenuRequested);
    QWidget* viewport = widget.list()->viewport();
    // The right button selects the row; the desktop then asks for the context menu.
    QTest::mouseClick(viewport, Qt::RightButton, {}, RowCentre(0));
    EXPECT_EQ(widget.SelectedRows(), (std::vector<int>{0}));
    // QTest's click sends press and release but no context menu event, so that event is made by
    // hand, with the same point in local and global coordinates.
    QContextMenuEvent request(QContextMenuEvent::Mouse, RowCentre(0),
                              viewport->mapToGlobal(RowCentre(0)));
    QApplication::sendEvent(viewport, &request);
    ASSERT_EQ(spy.count(), 1);
    // Waits because the menu need not be on screen by the time sendEvent returns.
    EXPECT_TRUE(WaitUntil([&] { return itemMenu->isVisible(); }));
    EXPECT_TRUE(widget.action(cmd::OpenPage)->isEnabled());
    // An open popup takes mouse and keyboard input, so it is closed before the test ends.
    itemMenu->hide();
}

TEST_F(SettingsWindowTest, ClosingSavesPlacementAndTheNextOpeningRestoresIt) {
    Build();
    SettingsWindowWidget& widget = Open();
    QSignalSpy closed(window.get(), &SettingsWindow::closed);
    widget.move(100, 120);
    widget.resize(640, 300);
    Header().resizeSection(0, 150);
    // Section 9 is the last column and section 0 the first; the columns between keep their default
    // widths.
    Header().resizeSection(9, 90);

    // A QPointer turns null when its object is deleted, so it can tell a closed widget from one
    // that is really gone.
    QPointer<SettingsWindowWidget> closing(&widget);
    Run(cmd::Exit);
    // Gone for the server at once, though the widget itself is deleted a moment later.
    EXPECT_EQ(window->widget(), nullptr);
    EXPECT_EQ(closed.count(), 1);
    // Runs the pending deletion at once; up to here the widget still exists though the window
    // object has let go of it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    std::int32_t shown = -1;
    EXPECT_EQ(checker->get_IsShowSettingWnd(&shown), com::S_OK);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(IniInt("X"), 100);
    EXPECT_EQ(IniInt("Y"), 120);
    EXPECT_EQ(IniInt("Width"), 640);
    EXPECT_EQ(IniInt("Height"), 300);
    EXPECT_EQ(IniInt("C_NAME"), 150);
    // A width that was not changed is saved too, here the default of 70.
    EXPECT_EQ(IniInt("C_SNAME"), 70);
    EXPECT_EQ(IniInt("C_META"), 90);

    // Opened from the same checker and settings, this is a new widget that has to take its
    // placement from the values just saved.
    SettingsWindowWidget& again = Open();
    EXPECT_EQ(again.pos(), QPoint(100, 120));
    EXPECT_EQ(again.size(), QSize(640, 300));
    EXPECT_EQ(Header().sectionSize(0), 150);
    EXPECT_EQ(Header().sectionSize(9), 90);
}

TEST_F(SettingsWindowTest, AMaximisedWindowKeepsItsNormalRectangle) {
    Build();
    SettingsWindowWidget& widget = Open();
    widget.move(50, 60);
    widget.resize(600, 250);
    widget.showMaximized();
    // Lets the change to the maximised state take effect, so the window is closed while it really
    // is maximised.
    QCoreApplication::processEvents();
    Close();
    // The size and place from before maximising are saved. Saving the maximised rectangle would
    // make the window open screen-sized next time, with nothing to go back to.
    EXPECT_EQ(IniInt("X"), 50);
    EXPECT_EQ(IniInt("Y"), 60);
    EXPECT_EQ(IniInt("Width"), 600);
    EXPECT_EQ(IniInt("Height"), 250);
}

TEST_F(SettingsWindowTest, TheEngineIsPausedWhileTheWindowIsOpen) {
    // The unanswered request keeps the check running until the window opens.
    server.On("/slow", test::ServerScript::Silent());
    Build();
    TargetItemRef item = AddItem("a", server.Url("/slow"));
    engine::CheckEngine& checks = checker->engine();
    checks.Start(false);
    // Ticked by hand, because the fixture's interval of one hour never runs out in a test.
    checks.Tick();
    ASSERT_EQ(item->status, ItemStatus::Checking);
    ASSERT_TRUE(server.WaitForRequests(1));

    SettingsWindowWidget& widget = Open();
    // The window remembers whether the engine was running when it opened, and closing goes by
    // that.
    EXPECT_TRUE(widget.engineWasRunning());
    EXPECT_FALSE(checks.IsChecking());
    EXPECT_FALSE(checks.IsTickRunning());
    // The check in progress is cancelled and not left to finish behind the window, where it could
    // change an item being edited.
    EXPECT_EQ(item->status, ItemStatus::Cancelled);

    Close();
    EXPECT_TRUE(checks.IsChecking());
    // The engine was started with false and goes on in the same way, not as a check of the whole
    // list.
    EXPECT_FALSE(checks.IsAllChecking());
    EXPECT_TRUE(checks.IsTickRunning());

    // A window opened while the engine was stopped leaves it stopped.
    checks.Stop();
    EXPECT_FALSE(Open().engineWasRunning());
    Close();
    EXPECT_FALSE(checks.IsChecking());
}

TEST_F(SettingsWindowTest, EditingCopiesBackTheSheetsFieldsOnlyOnOk) {
    Build();
    TargetItemRef item = AddItem("old", "http://t.example/old");
    // These three values belong to checking and not to the sheet, and they are set apart from what
    // the callback writes so that an unwanted copy would show.
    item->status = ItemStatus::Error;
    item->errorCount = 2;
    item->lastCheck = CalendarTime{2026, 1, 1, 0, 0, 0};
    SettingsWindowWidget& widget = Open();
    Select({0});
    items.SetItemsDirty(false);

    // Changes fields of both kinds on the copy it is given and accepts. Just the user's own
    // settings may reach the real item.
    onSheet = [](TargetItem& edited) {
        edited.name = "new";
        edited.targetUrl = "http://t.example/new";
        edited.level = 2;
        edited.interval = 15;
        edited.checkState.filterFlags = 17;
        edited.access.Edit().proxyServer = "proxy.example";
        edited.cacheAddress = false;
        edited.status = ItemStatus::Updated;  // not the sheet's to change
        edited.errorCount = 0;
        edited.lastCheck = {};
        return true;
    };
    Run(cmd::EditItem);
    ASSERT_EQ(sheetItems.size(), 1u);
    EXPECT_EQ(sheetItems[0].name, "old");  // the sheet got a copy of the item
    EXPECT_EQ(sheetOwner, &widget);
    EXPECT_TRUE(sheetFlagWhileOpen);
    // The flag is down again once the command has returned, while the value noted during the sheet
    // was true.
    EXPECT_FALSE(window->IsPropertySheetShown());
    EXPECT_EQ(item->name, "new");
    EXPECT_EQ(item->targetUrl, "http://t.example/new");
    EXPECT_EQ(item->level, 2);
    EXPECT_EQ(item->interval, 15);
    EXPECT_EQ(item->checkState.filterFlags, 17);
    EXPECT_EQ(item->access->proxyServer, "proxy.example");
    EXPECT_FALSE(item->cacheAddress);
    // The status, error count and last check time written by the callback are dropped, although
    // the sheet was accepted.
    EXPECT_EQ(item->status, ItemStatus::Error);
    EXPECT_EQ(item->errorCount, 2);
    EXPECT_EQ(item->lastCheck, (CalendarTime{2026, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(items.ItemsDirty());
    EXPECT_EQ(widget.list()->model()->index(0, 0).data().toString(), QStringLiteral("new"));

    items.SetItemsDirty(false);
    // Edits and then answers false, so the change dies with the copy and the list is not marked as
    // modified.
    onSheet = [](TargetItem& edited) {
        edited.name = "dropped";
        return false;
    };
    Run(cmd::EditItem);
    EXPECT_EQ(item->name, "new");
    EXPECT_FALSE(items.ItemsDirty());
}

TEST_F(SettingsWindowTest, ClearingInformationKeepsWhatTheUserSet) {
    Build();
    TargetItemRef item = AddItem("a", "http://t.example/a");
    // Each field gets a value it would not have after clearing, so both the resets and the kept
    // settings can be told apart from defaults.
    item->status = ItemStatus::Error;
    item->errorCount = 3;
    item->lastCheck = kNow;
    item->interval = 30;
    item->checkState.checkMethods = 4;
    item->checkState.filterFlags = 2;
    item->checkState.filterPattern = "x";
    item->checkState.size = 10;
    item->checkState.lastModified = kNow;
    item->checkState.lastOpened = kNow;
    item->checkState.digest = engine::Md5Digest{{1, 2, 3, 4}};
    item->checkState.metaText = "meta";
    // Not selected later, so its status shows that clearing stays within the selection.
    AddItem("b")->status = ItemStatus::Updated;
    SettingsWindowWidget& widget = Open();

    Run(cmd::ClearInfo);
    EXPECT_EQ(boxes.count(), 0u);  // nothing selected

    Select({0});
    items.SetItemsDirty(false);
    Run(cmd::ClearInfo);
    EXPECT_EQ(item->status, ItemStatus::Unchecked);
    EXPECT_EQ(item->errorCount, 0);
    EXPECT_FALSE(engine::IsSet(item->lastCheck));
    // An unknown size is -1 and not 0, as 0 would be the size of an empty page.
    EXPECT_EQ(item->checkState.size, -1);
    EXPECT_FALSE(engine::IsSet(item->checkState.lastModified));
    EXPECT_FALSE(engine::IsSet(item->checkState.lastOpened));
    EXPECT_EQ(item->checkState.digest, engine::Md5Digest{});
    EXPECT_TRUE(item->checkState.metaText.empty());
    // From here on come the fields the user sets, among them the check methods and filters, which
    // share checkState with the cleared results.
    EXPECT_EQ(item->name, "a");
    EXPECT_EQ(item->interval, 30);
    EXPECT_EQ(item->checkState.checkMethods, 4);
    EXPECT_EQ(item->checkState.filterFlags, 2);
    EXPECT_EQ(item->checkState.filterPattern, "x");
    EXPECT_EQ(items[1]->status, ItemStatus::Updated);
    EXPECT_TRUE(items.ItemsDirty());
    ASSERT_EQ(boxes.count(), 1u);
    ExpectLastBox(Ansi(u"選択されたアイテムが持っていた情報をクリアしました"), Ansi(u"情報の設定"),
                  ui::MB_OK, &widget);
    EXPECT_EQ(widget.list()->model()->index(0, 3).data().toString(),
              QString::fromUtf16(u"未チェック"));
}

TEST_F(SettingsWindowTest, SaveConfirmsEvenWithoutChanges) {
    Build();
    Open();
    // With nothing modified the command still saves the settings and confirms it, so the user
    // always gets an answer.
    items.SetItemsDirty(false);
    Run(cmd::SaveSettings);
    ASSERT_EQ(boxes.count(), 1u);
    ExpectLastBox(Ansi(u"現在の設定を保存しました"), Ansi(u"設定の保存"), ui::MB_OK, nullptr);

    // A failed save shows only the data file's own message.
    AddItem("a");
    // Takes away the template the data file is built from, so writing the list fails.
    fs::remove(program / "root.xml");
    boxes.Clear();
    Run(cmd::SaveSettings);
    ASSERT_EQ(boxes.count(), 1u);
    // The text has to begin with the failure message; what follows it is not checked. A count of
    // one shows that no confirmation was added.
    EXPECT_EQ(boxes.last().text.rfind(engine::DataFileSaveFailedText(), 0), 0u);
}

TEST_F(SettingsWindowTest, SaveThatCannotWriteTheKeysSaysSo) {
    Build();
    Open();
    // With the list unmodified, the failure reported below comes from writing the settings keys.
    items.SetItemsDirty(false);
    {
        // Writes fail for as long as this object lives, so the block ends the effect right after
        // the command.
        test::FileWritesFail failing;
        Run(cmd::SaveSettings);
    }
    ASSERT_EQ(boxes.count(), 1u);
    ExpectLastBox(Ansi(u"現在の設定を保存できませんでした"), Ansi(u"設定の保存"),
                  ui::MB_OK | ui::MB_ICONEXCLAMATION, nullptr);
}

TEST_F(SettingsWindowTest, ReloadReadsTheFilesAgain) {
    Build();
    AddItem("only in memory");
    SettingsWindowWidget& widget = Open();
    EXPECT_FALSE(widget.action(cmd::DoubleClickOpens)->isChecked());
    // Changes the data file and the settings key behind the window's back, as another program
    // would. The item that was only in memory must be gone after the reload.
    test::WriteFile(folder.DataFile(),
                    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas>"
                    "<item><name>x</name><target>http://x.example/</target></item>"
                    "<item><name>y</name><target>http://y.example/</target></item>"
                    "</targetdatas></oskel>");
    ASSERT_TRUE(profile::WriteInt(Ini(), "Oskel", "DblClkOpenUrl", 1));

    Run(cmd::ReloadSettings);
    EXPECT_EQ(Names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(widget.list()->model()->rowCount(), 2);
    // The check mark was off before the reload, so it must follow the value that was read and not
    // just the value changed by its own command.
    EXPECT_TRUE(widget.action(cmd::DoubleClickOpens)->isChecked());
    ASSERT_EQ(boxes.count(), 1u);
    ExpectLastBox(Ansi(u"設定を読み込み直しました"), Ansi(u"設定のリロード"), ui::MB_OK, &widget);

    // A broken data file: its own message only, the list and its row count stay.
    test::WriteFile(folder.DataFile(), "<oskel><targetdatas>");
    boxes.Clear();
    Run(cmd::ReloadSettings);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text.rfind(engine::DataFileLoadFailedText(), 0), 0u);
    EXPECT_EQ(widget.list()->model()->rowCount(), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(SettingsWindowTest, GlobalSettingsAndFavouritesOpenTheirDialogs) {
    Build();
    SettingsWindowWidget& widget = Open();
    Run(cmd::GlobalSettings);
    // Comparing addresses shows that the dialog works on the live settings values and not on a
    // copy.
    EXPECT_EQ(globalDialogValues, &settings.values());
    EXPECT_EQ(sheetOwner, &widget);

    // The optional pick is still empty, which stands for a cancelled picker, so the command ends
    // before the sheet.
    Run(cmd::AddFromFavorites);  // cancelled: no sheet
    EXPECT_TRUE(sheetItems.empty());
    favorite = FavoritePick{Ansi(u"お気に入り"), "http://fav.example/"};
    Run(cmd::AddFromFavorites);
    ASSERT_EQ(sheetItems.size(), 1u);
    EXPECT_EQ(sheetItems[0].name, Ansi(u"お気に入り"));
    EXPECT_EQ(sheetItems[0].targetUrl, "http://fav.example/");
    // A favourite supplies just a name and a target address. The address for opening stays empty,
    // so opening the page falls back to the target.
    EXPECT_TRUE(sheetItems[0].openUrl.empty());
    EXPECT_EQ(sheetItems[0].status, ItemStatus::Unchecked);
    EXPECT_TRUE(items.empty());  // the sheet was cancelled
    // https shortcuts only with https checks on.
    EXPECT_FALSE(favoritesTookHttps);
    // Changed while the window is open: the setting is read each time the command runs, so the
    // next picker already takes https shortcuts.
    settings.values().checkHttps = true;
    Run(cmd::AddFromFavorites);
    EXPECT_TRUE(favoritesTookHttps);
}

}  // namespace
}  // namespace kavo::settings
