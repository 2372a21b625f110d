/*
 * Drives the installer dialog from version check to uninstall, against the test registry, with the
 * built programs as children and message boxes that are recorded instead of shown. Each test
 * builds a context that ties these together, opens a dialog on it and clicks its buttons. Results
 * are then read from the recorded boxes, the list of children run, the registry and the launcher
 * folder. The dialog reads the registrations when it is made, so a registry change needs a new
 * dialog before its fields are checked. Answers to questions must be queued before the click that
 * raises them.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "harness/TestEnvironment.h"
#include "installer/BrowserVersion.h"
#include "installer/InstallerDialog.h"
#include "installer/Launchers.h"
#include "installer/RunningPrograms.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/WindowFinder.h"

namespace kavo::installer {
namespace {

namespace fs = std::filesystem;
using registry::Hive;
using registry::Key;

// These two rely on the order of kComFiles: Tovel first, Oskel second.
const std::string kTovelPlace = kComFiles[0].place;
const std::string kOskelPlace = kComFiles[1].place;

// Gives an empty path when the variable is not set; SetUp turns that into a failure before a test
// goes on.
fs::path BuiltPrograms() {
    const char* dir = std::getenv("KAVO_PROGRAM_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

std::string Utf8(const std::string& cp932) {
    return text::ToUtf8(cp932);
}

// Gives each test an empty CLSID tree, its own launcher folder and empty records of boxes and
// children. The rest of the registry is not reset here, so a test that changes other keys has to
// put them back.
class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(BuiltPrograms().empty());
        // Launchers are written here, apart from the applications folder of the user who runs the
        // tests.
        applications_ = test::MakeTempDir("applications");
        // Every test starts on a machine where nothing is registered.
        Key::Open(Hive::ClassesRoot, "").DeleteTree("CLSID");
    }

    // The context refers to this fixture through boxes_ and the captured this, so a dialog built
    // on it must not outlive the test.
    InstallerContext Context(fs::path programFolder = BuiltPrograms()) {
        InstallerContext context;
        context.programFolder = std::move(programFolder);
        context.applications = applications_;
        context.messageBoxes = &boxes_;
        // Notes the name before running the real child, so a child that cannot be started is on
        // the list as well.
        context.runChild = [this](const ChildCommand& command) {
            ran_.push_back(command.program.filename().string());
            return RunChild(command);
        };
        context.anyProgramRunning = AnyProgramRunning;
        context.closeRunningPrograms = CloseRunningPrograms;
        return context;
    }

    // The name must be that of a line edit in the dialog, as the result of the search is used
    // directly.
    static QString Field(InstallerDialog& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }
    static QPushButton* Button(InstallerDialog& dialog, const char* name) {
        return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    fs::path applications_;
    ui::MessageBoxRecorder boxes_;
    // File names of the children in the order they were asked for, without their arguments.
    std::vector<std::string> ran_;
};

// Parts are compared as numbers: as text, "11.0" would sort before "5.50". Text that holds no
// version counts as too old, while a value that is absent counts as unreadable and leads to a
// different message.
TEST(BrowserVersionTest, FiveFiveOrLaterPasses) {
    const struct {
        std::optional<std::string> version;
        BrowserVersionCheck expected;
    } cases[] = {
        {"5.50.4807.2300", BrowserVersionCheck::Ok},
        {"5.00.3700.1000", BrowserVersionCheck::TooOld},
        {"6.0.2800.1106", BrowserVersionCheck::Ok},
        {"4.72.3110.0", BrowserVersionCheck::TooOld},
        {"11.0.9600", BrowserVersionCheck::Ok},
        {"", BrowserVersionCheck::TooOld},
        {"unknown", BrowserVersionCheck::TooOld},
        {std::nullopt, BrowserVersionCheck::Unreadable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckBrowserVersion(c.version), c.expected) << c.version.value_or("<none>");
    }
}

TEST_F(InstallerTest, AFreshMachineHasTheBrowsersVersionAndAMissingOrOldOneStopsTheInstaller) {
    // Nothing ever wrote the machine's registry here: the platform's installation gives it.
    EXPECT_EQ(ReadBrowserVersion(), std::optional<std::string>("6.0.2900.5512"));
    const Key browser = Key::Create(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer");
    // Without the value the version cannot be read at all, which is the first of the two ways to
    // be stopped.
    ASSERT_TRUE(browser.DeleteValue("Version"));
    EXPECT_EQ(RunInstaller(Context()), 1);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(Utf8(boxes_.last().text),
              "IEのVersionを取得できませんでした\nTovelをインストールできません");
    EXPECT_EQ(Utf8(boxes_.last().caption), "Tovelエラー");
    EXPECT_EQ(boxes_.last().owner, nullptr);
    // The flags also carry the button type, so the mask leaves just the icon for the comparison.
    EXPECT_EQ(boxes_.last().flags & ui::MB_ICONMASK, ui::MB_ICONWARNING);

    // Readable now, but below 5.5: the same return value of 1 with another text and an information
    // icon.
    ASSERT_TRUE(browser.SetString("Version", "5.00.3700.1000"));
    EXPECT_EQ(RunInstaller(Context()), 1);
    ASSERT_EQ(boxes_.count(), 2u);
    EXPECT_EQ(Utf8(boxes_.last().caption), "インストールできません");
    EXPECT_EQ(Utf8(boxes_.last().text),
              "Tovelをお使いになるには、IE 5.5 以上が\nインストールされている必要があります。");
    EXPECT_EQ(boxes_.last().flags & ui::MB_ICONMASK, ui::MB_ICONINFORMATION);
    // Put back for the tests that follow, since SetUp clears only the CLSID tree.
    ASSERT_TRUE(browser.SetString("Version", "6.0.2900.5512"));
}

TEST_F(InstallerTest, TheDialogShowsWhereEachFileIsRegistered) {
    {
        InstallerDialog dialog(Context());
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Tovelのインストール/アンインストール"));
        for (const char* field : {"tovel", "oskel", "pellis"}) {
            EXPECT_EQ(Field(dialog, field), QStringLiteral("Not Registered")) << field;
        }
        // With nothing registered there is nothing to uninstall, so the button is greyed.
        EXPECT_FALSE(Button(dialog, "uninstall")->isEnabled());
    }
    // Only Oskel, at a path whose file is gone; Tovel at a file that is there.
    const std::string missing = (test::MakeTempDir("gone") / "Oskel").string();
    // The path of a registered file is the default value of its key, hence the empty value name.
    ASSERT_TRUE(Key::Create(Hive::ClassesRoot, kOskelPlace).SetString("", missing));
    {
        InstallerDialog dialog(Context());
        EXPECT_EQ(Field(dialog, "oskel"), QString::fromStdString("ERR " + missing));
        EXPECT_EQ(Field(dialog, "tovel"), QStringLiteral("Not Registered"));
        // One registration is enough to enable the button, even when its file is gone, so that
        // leftovers can be removed.
        EXPECT_TRUE(Button(dialog, "uninstall")->isEnabled());
    }
    const std::string tovel = (BuiltPrograms() / "Tovel.so").string();
    ASSERT_TRUE(Key::Create(Hive::ClassesRoot, kTovelPlace).SetString("", tovel));
    InstallerDialog dialog(Context());
    EXPECT_EQ(Field(dialog, "tovel"), QString::fromStdString("OK " + tovel));
    QTest::mouseClick(Button(dialog, "cancel"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Cancel leaves without running a child or showing a box.
    EXPECT_TRUE(ran_.empty());
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(InstallerTest, InstallAndUninstallRunTheRegistrationsAndKeepTheLaunchers) {
    const std::string installed =
        "Tovelのインストールが完了しました。\nIEリスト化機能(Pellis)を有効にする"
        "ためにはOS再起動が必要です。";
    // Twice in a row: the second install finds everything registered and does it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Both records grow across dialogs, so each round starts from empty ones to keep the exact
        // counts below true.
        boxes_.Clear();
        ran_.clear();
        InstallerDialog dialog(Context());
        QTest::mouseClick(Button(dialog, "install"), Qt::LeftButton);
        // Nothing runs, so nothing is asked: the one box is the result.
        ASSERT_EQ(boxes_.count(), 1u);
        EXPECT_EQ(Utf8(boxes_.last().caption), "インストール成功");
        EXPECT_EQ(Utf8(boxes_.last().text), installed);
        EXPECT_EQ(boxes_.last().owner, &dialog);
        // Oskel is started as a program of its own and comes first; the other two files go through
        // regsvr32.
        EXPECT_EQ(ran_, (std::vector<std::string>{"Oskel", "regsvr32", "regsvr32"}));
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        InstallerDialog dialog(Context());
        for (const char* field : {"tovel", "oskel", "pellis"}) {
            EXPECT_TRUE(Field(dialog, field).startsWith(QStringLiteral("OK "))) << field;
        }
        EXPECT_EQ(Field(dialog, "oskel"),
                  QString::fromStdString("OK " + (BuiltPrograms() / "Oskel").string()));
    }
    // The path is quoted in the launcher, so a folder name with spaces stays one argument; %u is
    // where the desktop puts the address to open.
    const std::string browserLauncher = test::ReadFile(applications_ / kBrowserLauncher);
    EXPECT_NE(browserLauncher.find("Exec=\"" + (BuiltPrograms() / "browser").string() + "\" %u\n"),
              std::string::npos);
    EXPECT_NE(test::ReadFile(applications_ / kSettingsLauncher)
                  .find("Exec=\"" + (BuiltPrograms() / "oskelctl").string() + "\" settings\n"),
              std::string::npos);

    // Uninstall after a partial removal (Pellis already gone) still succeeds.
    ASSERT_TRUE(
        Key::Open(Hive::ClassesRoot, "CLSID").DeleteTree("{3D9C6B27-F0A5-4E81-A942-C6B17E05D3F8}"));
    // Drops the box left by the second install round, so that the count of one below belongs to
    // the uninstall.
    boxes_.Clear();
    InstallerDialog dialog(Context());
    QTest::mouseClick(Button(dialog, "uninstall"), Qt::LeftButton);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(Utf8(boxes_.last().caption), "アンインストール成功");
    EXPECT_EQ(Utf8(boxes_.last().text), "Tovelのアンインストールが完了しました");
    // Covers all three files, including the one whose key was already deleted by hand.
    for (const ComFile& file : kComFiles) {
        EXPECT_FALSE(ReadRegistration(file).registered) << file.name;
    }
    // The launchers go together with the registrations.
    EXPECT_FALSE(fs::exists(applications_ / kBrowserLauncher));
    EXPECT_FALSE(fs::exists(applications_ / kSettingsLauncher));
}

TEST_F(InstallerTest, AFailingRegistrationIsReportedAndNothingIsRolledBack) {
    // A program folder without the programs: no step can start.
    const fs::path empty = test::MakeTempDir("empty-program");
    InstallerDialog dialog(Context(empty));
    QTest::mouseClick(Button(dialog, "install"), Qt::LeftButton);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(Utf8(boxes_.last().caption), "Tovelインストール失敗");
    EXPECT_EQ(Utf8(boxes_.last().text), "Tovelのインストールに失敗しました");
    EXPECT_EQ(ran_.size(), 3u) << "a failing step does not stop the later ones";
    // Launchers are not left behind for programs that failed to register.
    EXPECT_FALSE(fs::exists(applications_ / kBrowserLauncher));

    boxes_.Clear();
    InstallerDialog again(Context(empty));
    // Called directly because nothing is registered, which leaves the uninstall button greyed and
    // deaf to a click.
    again.Uninstall();
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(Utf8(boxes_.last().caption), "Tovelアンインストール失敗");
    EXPECT_EQ(Utf8(boxes_.last().text), "Tovelのアンインストールに失敗しました。");
}

TEST_F(InstallerTest, RunningBrowsersAndOskelAreClosedOnlyWhenTheUserAgrees) {
    // A browser window of this process, and a serving Oskel in a program folder of its own.
    std::vector<std::uint32_t> frameMessages;
    // Stands in for a browser window: it is announced under the class name IEFrame and notes each
    // message sent to it.
    ui::AnnouncedWindow frame("IEFrame", [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        frameMessages.push_back(msg);
        return std::intptr_t{0};
    });
    ASSERT_TRUE(frame.IsAnnounced());
    // A folder of its own keeps this server's Tmp apart from that of the built programs, so its
    // removal can be checked below. The two libraries are copied beside it before it is started.
    const fs::path oskel = test::CopyIntoOwnProgramFolder(BuiltPrograms() / "Oskel");
    for (const char* library : {"libplatform_com.so", "libplatform_ui.so"}) {
        fs::copy_file(BuiltPrograms() / library, oskel.parent_path() / library);
    }
    QProcess server;
    // -Embedding is the switch COM uses to start a program as a server, so it stays running.
    server.start(QString::fromStdString(oskel.string()), {QStringLiteral("-Embedding")});
    ASSERT_TRUE(server.waitForStarted(10000));
    // A started process is not yet a serving one. Its monitor window shows that it is ready to be
    // found, so the click must wait for it.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return ui::FindWindow("KavoMonitorWnd").has_value(); }, 20000));

    InstallerDialog dialog(Context());
    // The box is answered during the click, so the answer has to be waiting beforehand.
    boxes_.QueueAnswer(ui::IDNO);
    QTest::mouseClick(Button(dialog, "install"), Qt::LeftButton);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(Utf8(boxes_.last().text), "起動中のIE/Oskelをすべて終了させます。\nよろしいですか？");
    EXPECT_EQ(Utf8(boxes_.last().caption), "Tovelインストーラー");
    EXPECT_EQ(boxes_.last().flags & ui::MB_TYPEMASK, ui::MB_YESNO);
    EXPECT_EQ(boxes_.last().owner, &dialog);
    // After No, nothing was registered and the server was left alone.
    EXPECT_TRUE(ran_.empty());
    EXPECT_EQ(server.state(), QProcess::Running);
    EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
    // The folder must exist now, or its absence at the end would prove nothing.
    EXPECT_TRUE(fs::is_directory(oskel.parent_path() / "Tmp"));

    boxes_.QueueAnswer(ui::IDYES);
    QTest::mouseClick(Button(dialog, "install"), Qt::LeftButton);
    // The question answered No, the question answered Yes, and the result; calls()[1] is therefore
    // the second question.
    ASSERT_EQ(boxes_.count(), 3u);
    EXPECT_EQ(Utf8(boxes_.calls()[1].caption), "Tovelインストーラー");
    EXPECT_EQ(Utf8(boxes_.last().caption), "インストール成功") << Utf8(boxes_.last().text);
    // Oskel had the end-of-session message (which removes its temporary folder) and was ended.
    ASSERT_TRUE(server.waitForFinished(10000));
    // Qt reports a process ended by a signal as CrashExit, which tells this ending from Oskel
    // leaving by itself.
    EXPECT_EQ(server.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(fs::exists(oskel.parent_path() / "Tmp"));
    // The close message reaches this process's own window through its event loop, so events are
    // served until it arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frameMessages.empty(); }, 5000));
    // Exactly one message: the window is asked to close once and gets nothing else.
    EXPECT_EQ(frameMessages, std::vector<std::uint32_t>{ui::WM_CLOSE});
}

}  // namespace
}  // namespace kavo::installer
