// The settings window with the real dialogs, driven as a user would: the dialogs are modal, so a
// timer finds each one as it opens and works its controls.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "platform/profile/Profile.h"
#include "platform/ui/Shell.h"
#include "server/settings/FavoritesImport.h"
#include "server/settings/GlobalSettingsDialog.h"
#include "server/settings/ItemPropertySheet.h"
#include "server/settings/SettingsCommands.h"
#include "tests/server/settings/SettingsWindowFixture.h"

namespace kavo::settings {
namespace {

using namespace test_support;
using test::ServerScript;
namespace cmd = command;

// Runs each step on the next modal dialog that opens (polling the event loop).
class ModalSteps {
  public:
    // Build this before the command that opens the dialog. A modal dialog holds its caller in a
    // nested event loop until it closes, and the timer started here still fires in that loop.
    explicit ModalSteps(std::vector<std::function<void(QWidget&)>> steps)
        : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
        timer_.start(10);
    }
    // Turns true when the last step is started, not when it has finished, so tests ask after Run
    // has returned and the dialogs are closed.
    bool done() const { return next_ == steps_.size(); }

  private:
    void Poll() {
        QWidget* dialog = QApplication::activeModalWidget();
        // Remembering the last dialog keeps one dialog from using up two steps on successive
        // ticks. The visibility test leaves a dialog alone until it is actually on screen.
        if (!dialog || dialog == last_ || next_ == steps_.size() || !dialog->isVisible()) {
            return;
        }
        // Both the dialog and the step index are advanced before the step's body runs. A step that
        // spins the event loop can re-enter Poll, which then sees this dialog as handled.
        last_ = dialog;
        steps_[next_++](*dialog);
    }

    std::vector<std::function<void(QWidget&)>> steps_;
    std::size_t next_ = 0;
    QWidget* last_ = nullptr;
    QTimer timer_;
};

// Finds a control by its object name at whatever depth it sits in the dialog. T has to match the
// widget's class, as findChild filters by type too.
template <typename T>
T& Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
}

class SettingsWindowDialogsTest : public SettingsWindowFixture {
  protected:
    // The flag has to be set before Open, because Build reads it once, when it fills in the
    // window's dialog callbacks.
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        realDialogs = true;
    }
};

TEST_F(SettingsWindowDialogsTest, NewItemAndEditThroughThePropertySheet) {
    server.On("/real", ServerScript::Ok("<html>real</html>"));
    SettingsWindowWidget& widget = Open();
    bool sheetFlag = false;
    ModalSteps steps({[&](QWidget& sheet) {
        EXPECT_NE(qobject_cast<ItemPropertySheet*>(&sheet), nullptr);
        // Recorded while the sheet is up and checked afterwards, as the flag is set for just the
        // time the sheet is shown.
        sheetFlag = window->IsPropertySheetShown();
        Child<QLineEdit>(sheet, "nameEdit").setText(QString::fromUtf16(u"本物のシート"));
        Child<QLineEdit>(sheet, "targetUrlEdit")
            .setText(QString::fromStdString(server.Url("/real")));
        Child<QPushButton>(sheet, "okButton").click();
    }});
    Run(cmd::NewItem);
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(sheetFlag);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->name, Ansi(u"本物のシート"));
    EXPECT_EQ(items[0]->targetUrl, server.Url("/real"));
    // Accepting the sheet starts an information fetch for the new item, and its end is what turns
    // the status to NotUpdated.
    ASSERT_TRUE(WaitUntil([&] { return widget.fetches().size() == 0; }));
    EXPECT_EQ(items[0]->status, ItemStatus::NotUpdated);

    // Editing: the sheet shows the item; cancelling changes nothing.
    Select({0});
    // The first driver is still polling here, but its single step is used up, so it leaves this
    // second sheet to the new one.
    ModalSteps cancel({[&](QWidget& sheet) {
        EXPECT_EQ(Child<QLineEdit>(sheet, "nameEdit").text(), QString::fromUtf16(u"本物のシート"));
        Child<QLineEdit>(sheet, "nameEdit").setText(QStringLiteral("changed"));
        Child<QPushButton>(sheet, "cancelButton").click();
    }});
    Run(cmd::EditItem);
    EXPECT_TRUE(cancel.done());
    EXPECT_EQ(items[0]->name, Ansi(u"本物のシート"));
}

TEST_F(SettingsWindowDialogsTest, AddingAFavouritePicksItThenConfirmsItInTheSheet) {
    server.On("/fav", ServerScript::Ok("<html>fav</html>"));
    const fs::path favorites = ui::FavoritesFolder();
    // The shortcut lies in a subfolder, so the picker should show one top-level folder node with
    // one child. The item's name comes from the file name, "site".
    test::WriteFile(favorites / "News" / "site.url",
                    "[InternetShortcut]\r\nURL=" + server.Url("/fav") + "\r\n");
    Open();
    ModalSteps steps({
        [](QWidget& picker) {
            EXPECT_NE(qobject_cast<FavoritesImportDialog*>(&picker), nullptr);
            auto& tree = Child<QTreeWidget>(picker, "favoritesTree");
            ASSERT_EQ(tree.topLevelItemCount(), 1);
            QTreeWidgetItem* folderNode = tree.topLevelItem(0);
            ASSERT_EQ(folderNode->childCount(), 1);
            tree.setCurrentItem(folderNode->child(0));
            Child<QPushButton>(picker, "okButton").click();
        },
        [this](QWidget& sheet) {
            EXPECT_EQ(Child<QLineEdit>(sheet, "nameEdit").text(), QStringLiteral("site"));
            EXPECT_EQ(Child<QLineEdit>(sheet, "targetUrlEdit").text(),
                      QString::fromStdString(server.Url("/fav")));
            Child<QPushButton>(sheet, "okButton").click();
        },
    });
    Run(cmd::AddFromFavorites);
    // Holds if the picker and then the sheet both opened, as the second step waits for a dialog
    // other than the first.
    EXPECT_TRUE(steps.done());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->name, "site");
    EXPECT_TRUE(items[0]->openUrl.empty());
}

TEST_F(SettingsWindowDialogsTest, GlobalSettingsChangeTheValuesInMemoryOnly) {
    Open();
    ModalSteps steps({[](QWidget& dialog) {
        EXPECT_NE(qobject_cast<GlobalSettingsDialog*>(&dialog), nullptr);
        Child<QLineEdit>(dialog, "timeOutEdit").setText(QStringLiteral("45"));
        Child<QPushButton>(dialog, "okButton").click();
    }});
    Run(cmd::GlobalSettings);
    EXPECT_TRUE(steps.done());
    EXPECT_EQ(settings.values().timeOut, 45);
    // The -1 is the default handed to GetInt, so getting it back shows the key was not written to
    // the file.
    EXPECT_EQ(profile::GetInt(folder.GeneralSettingsFile(), "Oskel", "TimeOut", -1), -1);
}

}  // namespace
}  // namespace kavo::settings
