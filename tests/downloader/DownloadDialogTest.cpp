/*
 * Runs real downloads through DownloadDialog against a scripted HTTP server on this machine, while
 * recorders stand in for message boxes, the save dialog and the shell. A test scripts the server's
 * answer, queues the place to save to, makes the dialog and lets Qt's event loop run until the
 * dialog closes or shows a wanted state. It then checks the saved file, the settings, the recorded
 * calls and that the work folder is empty. Answers have to be queued before the dialog starts,
 * because the question comes up while events are being served.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "common/UserFolder.h"
#include "downloader/DownloadDialog.h"
#include "downloader/ZunderSettings.h"
#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/inet/UrlCache.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Shell.h"
#include "tests/support/ProgramFolder.h"

namespace kavo::downloader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ServerScript;

// The i / 251 term shifts the pattern a little every 251 bytes, so it does not simply repeat every
// 256: byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1. A piece lost, doubled or out of order
// therefore shows up in the comparison.
QByteArray Body(int size) {
    QByteArray body(size, '\0');
    for (int i = 0; i < size; ++i) {
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return body;
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// is_empty throws if the folder itself is gone, so the folder has to survive as well as be empty.
bool IsEmptyFolder(const fs::path& folder) {
    return fs::is_empty(folder);
}

// Each test gets a fresh fixture with its own server, folders and recorders. The dialogs hold
// plain pointers to the members, which is sound because a dialog made in a test body is destroyed
// before the fixture.
class DownloadDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listen());
        // A program folder with its "Default" folder: the settings land in the user's Tovel.ini.
        const common::UserFolderContext context = test::MakeProgramFolder(test::Defaults::None);
        const fs::path program = context.programFolder;
        for (std::string_view name : common::kDefaultFiles) {
            test::WriteFile(program / "Default" / std::string(name), "");
        }
        folder_ = std::make_unique<common::UserFolder>(context);
        ASSERT_TRUE(folder_->Prepare());
        // Has to be asked after Prepare, since before that the path is still the one to
        // Setting.ini.
        settingsFile_ = folder_->GeneralSettingsFile();
        ASSERT_EQ(settingsFile_, program / "tester" / "Tovel.ini");
        saveFolder_ = test::MakeTempDir("saved");
        workFolder_ = test::MakeTempDir("work");
        cache_ = std::make_unique<inet::UrlCache>(test::MakeTempDir("cache"));
    }

    // Builds a dialog wired to the fixture's recorders, cache and work folder and starts it. The
    // transfer itself moves on only while the test serves events, so the starting state of the
    // controls can still be checked after this returns.
    std::unique_ptr<DownloadDialog> MakeDialog(const std::string& address) {
        DownloaderContext context;
        context.settingsFile = settingsFile_;
        context.messageBoxes = &boxes_;
        context.saveDialogs = &saves_;
        context.shell = &shell_;
        context.cache = cache_.get();
        context.workFolder = workFolder_;
        // Every reading of the clock is a second and a bit after the last: each notice refreshes.
        context.clock = [this] { return now_ += 1001; };
        auto dialog = std::make_unique<DownloadDialog>(address, std::move(context));
        // WaitClosed judges by visibility, so the dialog must be shown before it starts; a dialog
        // that was not yet visible would count as closed.
        dialog->show();
        dialog->Start();
        return dialog;
    }

    // Serves events until the dialog is hidden and gives false after 15 seconds. Callers assert on
    // the result, so a hanging download fails the test instead of blocking it.
    static bool WaitClosed(DownloadDialog& dialog) {
        return QTest::qWaitFor([&] { return !dialog.isVisible(); }, 15000);
    }

    template <typename T>
    static T* Child(DownloadDialog& dialog, const char* name) {
        return dialog.findChild<T*>(QString::fromLatin1(name));
    }

    // The fallback text tells a key that was not written from one written with an empty value.
    std::string Setting(const char* key) const {
        return profile::GetString(settingsFile_, "Zunder", key, "<missing>");
    }

    test::ScriptedHttpServer server_;
    std::unique_ptr<common::UserFolder> folder_;
    fs::path settingsFile_;
    fs::path saveFolder_;
    fs::path workFolder_;
    std::unique_ptr<inet::UrlCache> cache_;
    ui::MessageBoxRecorder boxes_;
    ui::SaveFileDialogRecorder saves_;
    ui::ShellRecorder shell_;
    std::uint64_t now_ = 100000;
};

TEST_F(DownloadDialogTest, SavesWhatTheServerSentAndClosesWhenAutoCloseIsOn) {
    const QByteArray body = Body(70000);
    // The rows cover the three ways a body can end: by its length, by the close of the connection
    // and by the last chunk. The chunked row joins chunks of 5 and 6 bytes into the 11 of "hello
    // world".
    struct Case {
        const char* name;
        ServerScript script;
        QByteArray expected;
    } cases[] = {
        {"length, in pieces",
         ServerScript::Head(200, {{"Content-Length", QByteArray::number(body.size())}})
             .SendInPieces(body, 7000, 5ms),
         body},
        {"no length, ends at the close", ServerScript::Head(200, {}).SendInPieces(body, 9000, 5ms),
         body},
        {"bytes past the length are not kept",
         ServerScript::Response(200, {{"Content-Length", "5"}}, "helloEXTRA"), "hello"},
        {"empty file", ServerScript::Response(200, {{"Content-Length", "0"}}, ""), ""},
        {"chunked body",
         ServerScript::Head(200, {{"Transfer-Encoding", "chunked"}})
             .Then("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
         "hello world"},
    };
    // Saved into last time; the first file is offered there.
    ZunderSettings(settingsFile_).SetFolder(saveFolder_ / "last");
    int round = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray target = "/files/f" + QByteArray::number(++round) + ".bin";
        server_.On(target + "?x=1", c.script);
        // The test does not create the folder new1, new2 and so on; the file must end up there all
        // the same.
        const fs::path chosen = saveFolder_ / ("new" + std::to_string(round)) / "got.bin";
        saves_.QueueAnswer(chosen);
        // Read before the dialog runs, because a successful save moves it: the first round offers
        // "last", the second "new1".
        const fs::path lastFolder = ZunderSettings(settingsFile_).Folder();
        // The part after # belongs to the client. It must be missing from the request line and
        // from the address the cache entry is found under, while the query stays in both.
        auto dialog = MakeDialog(server_.Url(target.toStdString() + "?x=1#top"));
        ASSERT_TRUE(WaitClosed(*dialog));
        EXPECT_EQ(boxes_.count(), 0u);
        EXPECT_EQ(test::ReadFile(chosen), c.expected.toStdString());
        // Saved as the user's programs save files, not as privately as the download was kept.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // umask can only be read by setting it, so it was set to 0 and put back at once. With a
        // mask of 022 the file must have 0666 & ~022 = 0644.
        EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all,
                  static_cast<fs::perms>(0666 & ~mask));
        // The file name offered is the address's, in the folder saved into last time.
        const ui::SaveFileRequest request = saves_.requests().back();
        EXPECT_EQ(text::ToUtf8(request.title), "ファイルの保存場所指定");
        EXPECT_EQ(request.owner, dialog.get());
        EXPECT_TRUE(request.overwritePrompt);
        // The offered name is the last part of the path without the query, for example f1.bin.
        EXPECT_EQ(request.initialFile, lastFolder / ("f" + std::to_string(round) + ".bin"));
        EXPECT_EQ(ZunderSettings(settingsFile_).Folder(), chosen.parent_path());
        // The download is kept in the cache store, and nothing is left in the work folder.
        const auto entry = cache_->FindEntry(server_.Url(target.toStdString() + "?x=1"));
        ASSERT_TRUE(entry);
        // The entry has the size of the body as kept: 5 for "helloEXTRA" with a length of 5, and
        // 11 for the chunked row without its framing.
        EXPECT_EQ(entry->size, static_cast<std::uint64_t>(c.expected.size()));
        EXPECT_TRUE(IsEmptyFolder(workFolder_));
    }
    const test::RecordedRequest& request = server_.Requests().front();
    EXPECT_EQ(request.requestLine, "GET /files/f1.bin?x=1 HTTP/1.1");
    EXPECT_EQ(request.Header("User-Agent"), QByteArray("Tovel"));
    EXPECT_EQ(request.Header("Host"), server_.HostAndPort());
}

TEST_F(DownloadDialogTest, UncheckingAutoCloseKeepsTheFinishedDialogOpen) {
    // 40960 bytes in pieces of 2048 make 20 pieces, and the 25 ms pauses stretch them over about
    // half a second, so the dialog can be looked at in mid-download.
    const QByteArray body = Body(40 * 1024);
    server_.On("/pkg/tool.zip",
               ServerScript::Head(200, {{"Content-Length", QByteArray::number(body.size())}})
                   .SendInPieces(body, 2048, 25ms));
    const fs::path chosen = saveFolder_ / "tool.zip";
    saves_.QueueAnswer(chosen);
    auto dialog = MakeDialog(server_.Url("/pkg/tool.zip"));
    auto* autoClose = Child<QCheckBox>(*dialog, "autoClose");
    auto* remaining = Child<QLabel>(*dialog, "remaining");
    auto* progress = Child<QProgressBar>(*dialog, "progress");
    auto* cancel = Child<QPushButton>(*dialog, "cancel");
    auto* openFile = Child<QPushButton>(*dialog, "openFile");
    auto* openFolder = Child<QPushButton>(*dialog, "openFolder");
    // The settings file is empty at this point, so this is the default when no AutoClose key
    // exists.
    EXPECT_TRUE(autoClose->isChecked());
    EXPECT_EQ(remaining->text(), U("不明"));
    EXPECT_FALSE(openFile->isEnabled());
    EXPECT_FALSE(openFolder->isEnabled());
    EXPECT_EQ(cancel->text(), U("キャンセル"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return saves_.count() == 1; }, 10000));
    // The click is written to the settings at once, without waiting for the download to end or the
    // dialog to close.
    QTest::mouseClick(autoClose, Qt::LeftButton);
    EXPECT_FALSE(autoClose->isChecked());
    EXPECT_EQ(Setting("AutoClose"), "0");

    // Mid-download: a known total shows the bar, the percentage in the caption, and after four
    // rate samples a remaining time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return remaining->text().contains(U(" 秒 (")) || dialog->finished(); }, 10000));
    // The wait above also ends when the download finishes, so a missed mid-download state fails
    // here and not after a long timeout.
    ASSERT_FALSE(dialog->finished());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(dialog->windowTitle().endsWith(U("% tool.zip")));
    EXPECT_TRUE(Child<QLabel>(*dialog, "status")->text().contains(U(" 中 ")));
    EXPECT_EQ(Child<QLineEdit>(*dialog, "savePath")->text(), QString::fromStdString(chosen));
    // A picture of the dialog for whoever asks (a path of their own, never the tree's).
    if (const QByteArray shot = qgetenv("KAVO_ZUNDER_SHOT"); !shot.isEmpty()) {
        dialog->grab().save(QString::fromLocal8Bit(shot));
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->finished(); }, 10000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(test::ReadFile(chosen), body.toStdString());
    EXPECT_EQ(dialog->windowTitle(), U("DL完了"));
    EXPECT_EQ(remaining->text(), U("DL完了"));
    EXPECT_TRUE(Child<QLabel>(*dialog, "status")->text().isEmpty());
    EXPECT_EQ(cancel->text(), U("閉じる"));
    ASSERT_TRUE(openFile->isEnabled());
    // The two clicks are recorded in order: first the file itself, then the folder that holds it.
    QTest::mouseClick(openFile, Qt::LeftButton);
    QTest::mouseClick(openFolder, Qt::LeftButton);
    ASSERT_EQ(shell_.calls().size(), 2u);
    EXPECT_EQ(shell_.calls()[0].target, chosen.string());
    EXPECT_EQ(shell_.calls()[1].target, saveFolder_.string());
    // After the end the same button only closes the dialog.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(DownloadDialogTest, WithoutASizeTheBarStaysHiddenAndTheTimeIsUnknown) {
    // Has to be written before the dialog is made, since its check box takes its state from here.
    ASSERT_TRUE(profile::WriteString(settingsFile_, "Zunder", "AutoClose", "0"));
    const QByteArray body = Body(30000);
    // Without a length the end is known only when the server closes. The 30 pieces at 20 ms apart
    // leave about 600 ms in which to see the speed shown beside an unknown time.
    server_.On("/nosize", ServerScript::Head(200, {}).SendInPieces(body, 1000, 20ms));
    saves_.QueueAnswer(saveFolder_ / "nosize");
    auto dialog = MakeDialog(server_.Url("/nosize"));
    auto* remaining = Child<QLabel>(*dialog, "remaining");
    auto* status = Child<QLabel>(*dialog, "status");
    EXPECT_FALSE(Child<QCheckBox>(*dialog, "autoClose")->isChecked());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return remaining->text().startsWith(U("不明 (")) || dialog->finished(); }, 10000));
    ASSERT_FALSE(dialog->finished());
    EXPECT_TRUE(remaining->text().endsWith(U("Byte/sec)")));
    EXPECT_TRUE(status->text().endsWith(U(" DL完了 (ファイルサイズ不明)")));
    EXPECT_EQ(dialog->windowTitle(), U("nosize"));
    EXPECT_FALSE(Child<QProgressBar>(*dialog, "progress")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->finished(); }, 10000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(test::ReadFile(saveFolder_ / "nosize"), body.toStdString());
}

// The real save dialog runs an event loop of its own while the body keeps arriving; what comes
// in meanwhile is taken in order once the place is chosen.
class SlowSaveDialog : public ui::SaveFileDialogService {
  public:
    explicit SlowSaveDialog(fs::path answer) : answer_(std::move(answer)) {}
    // Serving events here lets the download's own handlers run inside the call that asks for the
    // place, just as a modal dialog would.
    std::optional<fs::path> Ask(const ui::SaveFileRequest&) override {
        // The person takes a while to choose; the transfer goes on meanwhile.
        test::ServeEventsFor(300);
        return answer_;
    }

  private:
    fs::path answer_;
};

TEST_F(DownloadDialogTest, DataArrivingWhileTheSaveDialogIsOpenIsKeptInOrder) {
    // 200000 bytes in pieces of 3000 make 67 pieces, sent over roughly 134 ms at 2 ms apart. That
    // is less than the 300 ms the dialog stays open, so the body can arrive in full before there
    // is a place to save it.
    const QByteArray body = Body(200000);
    server_.On("/slow.bin",
               ServerScript::Head(200, {{"Content-Length", QByteArray::number(body.size())}})
                   .SendInPieces(body, 3000, 2ms));
    // Declared before the dialog, which keeps a pointer to it and so must be destroyed first.
    SlowSaveDialog slow(saveFolder_ / "slow.bin");
    DownloaderContext context;
    context.settingsFile = settingsFile_;
    context.messageBoxes = &boxes_;
    context.saveDialogs = &slow;
    context.workFolder = workFolder_;
    DownloadDialog dialog(server_.Url("/slow.bin"), std::move(context));
    dialog.show();
    dialog.Start();
    ASSERT_TRUE(WaitClosed(dialog));
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_EQ(test::ReadFile(saveFolder_ / "slow.bin"), body.toStdString());
    EXPECT_TRUE(IsEmptyFolder(workFolder_));
}

TEST_F(DownloadDialogTest, ARedirectedDownloadIsNamedAfterTheAddressFetched) {
    server_.On("/old", ServerScript::Redirect(302, QByteArray("/new/real.zip?v=2")));
    server_.On("/new/real.zip?v=2", ServerScript::Ok("zipped"));
    saves_.QueueAnswer(saveFolder_ / "real.zip");
    auto dialog = MakeDialog(server_.Url("/old"));
    ASSERT_TRUE(WaitClosed(*dialog));
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_EQ(test::ReadFile(saveFolder_ / "real.zip"), "zipped");
    // No folder has been saved into yet, so the name is offered without one. It comes from the
    // redirect's target and not from "/old".
    EXPECT_EQ(saves_.requests().back().initialFile, fs::path("real.zip"));
    EXPECT_EQ(Child<QLineEdit>(*dialog, "address")->text().toStdString(),
              server_.Url("/new/real.zip?v=2"));
}

TEST_F(DownloadDialogTest, AFailedDownloadIsReportedAndLeavesNoFile) {
    const QByteArray body = Body(20000);
    struct Case {
        const char* name;
        std::string address;  // empty: the server's "/f" with `script`
        ServerScript script;
    } cases[] = {
        {"404", "", ServerScript::Response(404, {{"Content-Length", "4"}}, "gone")},
        {"reset in the body", "", ServerScript::Ok(body).ResetAfter(5000)},
        {"body shorter than its length", "",
         ServerScript::Response(200, {{"Content-Length", "20000"}}, body.left(500))},
        // Every try is cut short again: the resumes end after a few tries.
        {"a length that always lies, with ranges", "",
         ServerScript::Response(200, {{"Content-Length", "20000"}, {"Accept-Ranges", "bytes"}},
                                body.left(500))},
        {"one endless header line", "",
         ServerScript::Raw("HTTP/1.0 200 OK\r\nX: ").RepeatChunk(QByteArray(1024, 'a'), 4096)},
        {"headers without end", "",
         ServerScript::Raw("HTTP/1.0 200 OK\r\n").RepeatChunk("X-Some: thing\r\n", 100000)},
        {"not an HTTP answer", "", ServerScript::Raw("garbage\r\n\r\nmore")},
        {"chunk sizes that are no numbers", "",
         ServerScript::Head(200, {{"Transfer-Encoding", "chunked"}}).Then("zz\r\nhello\r\n")},
        {"redirect loop", "", ServerScript::Redirect(302, QByteArray("/f"))},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/f", {}},
        {"ftp, nothing listens",
         "ftp://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/pub/file.txt",
         {}},
        {"a scheme that is not downloaded", "file:///etc/passwd", {}},
        {"no host", "http:///file.txt", {}},
    };
    // Some rows fail only after the body has begun, when a place may already have been asked for.
    // A standing answer serves however many rows get that far.
    saves_.SetDefaultAnswer(saveFolder_ / "never.bin");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        std::string address = c.address;
        if (address.empty()) {
            // Each round puts a new script on the same address, which is also why the redirect
            // loop can point at "/f".
            server_.On("/f", c.script);
            address = server_.Url("/f");
        }
        auto dialog = MakeDialog(address);
        ASSERT_TRUE(WaitClosed(*dialog));
        ASSERT_EQ(boxes_.count(), 1u);
        EXPECT_EQ(text::ToUtf8(boxes_.last().text), address + "の\nダウンロードに失敗しました。");
        EXPECT_EQ(text::ToUtf8(boxes_.last().caption), "ダウンロードエラー");
        // The mask picks the icon out of the flags, so the choice of buttons does not matter here.
        EXPECT_EQ(boxes_.last().flags & ui::MB_ICONMASK, ui::MB_ICONWARNING);
        EXPECT_EQ(boxes_.last().owner, dialog.get());
        EXPECT_FALSE(fs::exists(saveFolder_ / "never.bin"));
        EXPECT_TRUE(IsEmptyFolder(workFolder_));
        // Checks the whole folder and not just never.bin, so a partial file under another name
        // would be noticed too.
        EXPECT_TRUE(IsEmptyFolder(saveFolder_));
    }
}

TEST_F(DownloadDialogTest, CancellingEndsQuietlyAndLeavesNoFile) {
    // A server that sends part of the file and then nothing more.
    server_.On(
        "/big.iso",
        ServerScript::Head(200, {{"Content-Length", "10000000"}}).Then(Body(30000)).HangAtEnd());
    saves_.QueueAnswer(saveFolder_ / "big.iso");
    auto dialog = MakeDialog(server_.Url("/big.iso"));
    auto* status = Child<QLabel>(*dialog, "status");
    // Waits until progress is shown, so the cancel falls in the middle of a body that has partly
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().contains(U(" 中 ")); }, 10000));
    QTest::mouseClick(Child<QPushButton>(*dialog, "cancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitClosed(*dialog));
    EXPECT_TRUE(dialog->cancelled());
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_FALSE(fs::exists(saveFolder_ / "big.iso"));
    EXPECT_TRUE(IsEmptyFolder(workFolder_));
    // Cancelling must also drop the connection, which the server would otherwise hold open since
    // its script hangs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_.OpenConnections() == 0; }, 5000));

    // Refusing the save dialog cancels too.
    server_.On("/other.txt", ServerScript::Ok("text"));
    // The one queued answer went to the first dialog, so this one gets none, which counts as a
    // refusal.
    auto refused = MakeDialog(server_.Url("/other.txt"));
    ASSERT_TRUE(WaitClosed(*refused));
    EXPECT_TRUE(refused->cancelled());
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_TRUE(IsEmptyFolder(workFolder_));
    EXPECT_TRUE(IsEmptyFolder(saveFolder_));
    // A refused dialog does not move the last folder.
    EXPECT_EQ(ZunderSettings(settingsFile_).Folder(), saveFolder_);
}

}  // namespace
}  // namespace kavo::downloader
