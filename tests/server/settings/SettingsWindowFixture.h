/*
 * Wires the real settings window and update checker to recorders, a clock the test sets and a
 * local server, so that tests can run commands and read the effects. SetUp lays out the files,
 * Build connects the parts, Open shows the window through the checker, and Run executes a command
 * on it. Dialogs are replaced by callbacks that note what they were given and answer from members
 * the test sets beforehand. Files and options that Build depends on must be in place before Build
 * or the first Open.
 */
#pragma once

// A server's parts for settings-window tests: a program folder with its default files, the
// item list, settings and data file, a checker built over them with the settings window
// attached, recorders for message boxes and shell launches, and a scripted HTTP server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/inet/UrlCache.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Shell.h"
#include "server/engine/AddressCache.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateChecker.h"
#include "server/settings/ItemListModel.h"
#include "server/settings/SettingsWindow.h"
#include "server/settings/SettingsWindowWidget.h"
#include "server/settings/WindowFetches.h"

namespace kavo::settings::test_support {

namespace fs = std::filesystem;
using engine::CalendarTime;
using engine::ItemStatus;
using engine::TargetItem;
using engine::TargetItemRef;
using kavo::test::WaitUntil;

// A well-formed data document with no items, so a list loaded from it is empty.
inline constexpr char kTemplate[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";
inline constexpr CalendarTime kNow{2026, 12, 22, 12, 0, 0};

// Items and message boxes hold their text as ANSI bytes, so expected Japanese texts are converted
// before they are compared.
inline std::string Ansi(const char16_t* text) {
    return text::WideToAnsi(text);
}

class SettingsWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program / "Default");
        for (std::string_view name : common::kDefaultFiles) {
            test::WriteFile(program / "Default" / name, "");
        }
        // The loop fills the default files with nothing, which will not do for XML, so the data
        // file gets a parsable document after it.
        test::WriteFile(program / "Default" / "data.xml", kTemplate);
        test::WriteFile(program / "root.xml", kTemplate);
        // Prepare comes after the default files exist. A failed assertion in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(folder.Prepare());
        ASSERT_TRUE(server.Listen());
    }

    void TearDown() override {
        // The checker goes first because it was given a plain pointer to the window.
        checker.Reset();
        window.reset();
        // Widgets closed with deleteLater are deleted by a posted event. Sending those events here
        // keeps them from outliving the parts they use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The checker and the window over the fixture's parts (after the test wrote its files).
    void Build() {
        SettingsWindowContext context{items, settings, folder, tmp, boxes, shell};
        context.clock = [this] { return now; };
        context.utcOffsetSeconds = 9 * 3600;
        context.addressCache = &addresses;
        context.dialogs.propertySheet = [this](TargetItem& item, QWidget* owner) {
            // Copies the item before onSheet can edit it, so sheetItems shows what the sheet was
            // opened with and not what it answered.
            sheetItems.push_back(item);
            sheetOwner = owner;
            sheetFlagWhileOpen = window->IsPropertySheetShown();
            // With no onSheet set the sheet behaves as cancelled.
            return onSheet ? onSheet(item) : false;
        };
        context.dialogs.globalSettings = [this](engine::OskelSettingsValues& values,
                                                QWidget* owner) {
            globalDialogValues = &values;
            sheetOwner = owner;
        };
        context.dialogs.favorites = [this](QWidget*, bool acceptHttps) {
            favoritesTookHttps = acceptHttps;
            return favorite;
        };
        // Empty callbacks make the window use its real modal dialogs; a test must then drive them,
        // or the command does not return.
        if (realDialogs) {
            context.dialogs = {};
        }
        window = std::make_unique<SettingsWindow>(std::move(context));
        engine::UpdateCheckerContext checkerContext{
            items, settings, dataFile, history, urlCache, folder.Folder() / "AllowUrl.txt", tmp};
        // An interval of one hour means no tick comes by itself during a test. Tests call Tick
        // when they want one.
        checkerContext.engine.tickInterval = std::chrono::hours(1);  // ticked by hand
        checkerContext.engine.clock = [this] { return now; };
        checkerContext.engine.connected = [] { return true; };
        checkerContext.engine.addressCache = &addresses;
        // The window is made before the checker because its pointer is handed over here.
        checkerContext.settingsWindow = window.get();
        checker = com::MakeComObject<engine::UpdateChecker>(std::move(checkerContext));
    }

    // Builds when not yet built, opens the window through the checker.
    SettingsWindowWidget& Open() {
        // The reference returned is good until the window closes; a later Open may return a
        // different widget.
        if (!checker) {
            Build();
        }
        EXPECT_EQ(checker->ShowSettingDlg(), com::S_OK);
        return *window->widget();
    }

    // Closes the window as its close box does and waits until it is gone.
    void Close() {
        window->CloseSettingsWindow();
        // The widget is deleted through a posted event, which is sent here at once instead of
        // waiting for the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(WaitUntil([this] { return window->widget() == nullptr; }));
    }

    TargetItemRef AddItem(const std::string& name,
                          const std::string& target = "http://t.example/") {
        TargetItemRef item = engine::MakeTargetItem();
        item->name = name;
        item->targetUrl = target;
        items.Append(item);
        // Items are appended behind the model's back, so an open window has to be told the new row
        // count or the row would be missing. The returned reference is the very item in the list.
        if (window && window->widget()) {
            window->widget()->model()->SetRowCount(static_cast<int>(items.size()));
        }
        return item;
    }

    void Select(std::initializer_list<int> rows) {
        QTableView& list = *window->widget()->list();
        // Clearing first makes the call replace the selection, and an empty list therefore selects
        // nothing. The rows are then added one by one with Select, as ClearAndSelect would keep
        // just the last.
        list.selectionModel()->clearSelection();
        for (int row : rows) {
            list.selectionModel()->select(list.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TargetItemRef& item : items) {
            names.push_back(item->name);
        }
        return names;
    }

    // Needs an open window. Commands that show a dialog or a message box return after it has been
    // answered.
    void Run(int id) { window->widget()->Execute(id); }

    // The last message box was this one.
    void ExpectLastBox(const std::string& text, const std::string& caption, unsigned flags,
                       QWidget* owner) {
        ASSERT_GT(boxes.count(), 0u);
        const ui::MessageBoxRecorder::Call call = boxes.last();
        EXPECT_EQ(call.text, text);
        EXPECT_EQ(call.caption, caption);
        EXPECT_EQ(call.flags, flags);
        EXPECT_EQ(call.owner, owner);
    }

    // Members are built in the order they are declared, and later ones take earlier ones: dataFile
    // needs boxes and program, settings needs folder, items and dataFile. Keep that order when
    // adding parts.
    fs::path program = test::MakeTempDir("program");
    common::UserFolder folder{common::UserFolderContext{program, "taro", test::MakeTempDir("exe")}};
    fs::path tmp = test::MakeTempDir("Tmp");
    engine::ItemList items;
    ui::MessageBoxRecorder boxes;
    ui::ShellRecorder shell;
    // The offset is in seconds, 9 * 3600 = 32400, and must agree with utcOffsetSeconds in Build so
    // that file and window read times alike.
    engine::TargetDataFile dataFile{boxes, program / "root.xml", 9 * 3600};
    engine::OskelSettings settings{{folder, items, dataFile, [] { return std::nullopt; }}};
    engine::SearchHistory history{[this] { return folder.GeneralSettingsFile(); }};
    inet::UrlCache urlCache{test::MakeTempDir("cache")};
    engine::AddressCache addresses;
    test::ScriptedHttpServer server;
    CalendarTime now = kNow;

    // The property sheet stand-in: every item it was shown, and what it answers.
    std::function<bool(TargetItem&)> onSheet;
    std::vector<TargetItem> sheetItems;
    QWidget* sheetOwner = nullptr;
    bool sheetFlagWhileOpen = false;
    engine::OskelSettingsValues* globalDialogValues = nullptr;
    std::optional<FavoritePick> favorite;
    bool favoritesTookHttps = false;
    bool realDialogs = false;

    // Declared last so that both are destroyed before the parts they refer to, even without
    // TearDown.
    std::unique_ptr<SettingsWindow> window;
    com::ComPtr<engine::UpdateChecker> checker;
};

}  // namespace kavo::settings::test_support
