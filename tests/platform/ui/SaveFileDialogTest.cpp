/*
 * Checks the save-file service from two sides: the replaceable service behind
 * GetSaveFileDialogService, answered here by a recorder, and the Qt widget version, driven through
 * a real modal dialog. In the widget test a zero-delay timer is queued before Ask blocks, so its
 * callback runs in the dialog's own event loop, reads what is shown and then accepts or rejects
 * it. The installed service is process-wide, so the first test removes its recorder before that
 * local object goes out of scope.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "harness/TestEnvironment.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/SaveFileDialog.h"

namespace kavo::ui {
namespace {

namespace fs = std::filesystem;

TEST(SaveFileDialogService, UntilOneIsInstalledEveryRequestIsCancelled) {
    // Set returns the service it replaces, so null here also shows that no earlier test left one
    // installed.
    ASSERT_EQ(SetSaveFileDialogService(nullptr), nullptr);
    EXPECT_FALSE(GetSaveFileDialogService().Ask(SaveFileRequest{}));
    SaveFileDialogRecorder recorder;
    SetSaveFileDialogService(&recorder);
    recorder.QueueAnswer(fs::path("/a/first"));
    recorder.QueueAnswer(std::nullopt);
    recorder.SetDefaultAnswer(fs::path("/a/later"));
    SaveFileRequest request;
    request.title = "t";
    EXPECT_EQ(GetSaveFileDialogService().Ask(request), fs::path("/a/first"));
    EXPECT_FALSE(GetSaveFileDialogService().Ask(request));
    // The queued answers, a path and then nullopt for a cancel, are used up in order; after them
    // the default answers.
    EXPECT_EQ(GetSaveFileDialogService().Ask(request), fs::path("/a/later"));
    ASSERT_EQ(recorder.count(), 3u);
    EXPECT_EQ(recorder.requests()[0].title, "t");
    EXPECT_EQ(SetSaveFileDialogService(nullptr), &recorder);
}

// The real dialog: the file box is pre-filled, and what the user accepts comes back as the path.
TEST(WidgetSaveFileDialogService, OffersTheFileAndReturnsTheChoice) {
    const fs::path folder = test::MakeTempDir("save");
    SaveFileRequest request;
    request.title = text::FromUtf8("ファイルの保存場所指定");
    request.filterName = "All Files(*.*)";
    request.filterPattern = "*.*";
    request.initialFile = folder / "offered.zip";

    struct Seen {
        QString title;
        QString fileBox;
        QStringList filters;
    };
    auto answer = [](Seen* seen, bool accept) {
        // Must be queued before Ask, which does not return until the dialog is closed.
        QTimer::singleShot(0, qApp, [seen, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen->title = dialog->windowTitle();
            seen->filters = dialog->nameFilters();
            if (auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                seen->fileBox = box->text();
            }
            QDialog* asDialog = dialog;  // accept() is public on QDialog
            accept ? asDialog->accept() : asDialog->reject();
        });
    };
    WidgetSaveFileDialogService service;
    Seen seen;
    answer(&seen, true);
    std::optional<fs::path> chosen = service.Ask(request);
    EXPECT_EQ(chosen, folder / "offered.zip");
    EXPECT_EQ(seen.title, QString::fromUtf8("ファイルの保存場所指定"));
    EXPECT_EQ(seen.fileBox, QStringLiteral("offered.zip"));
    // The pattern "*.*" reaches Qt as "*", which also matches names without a dot.
    EXPECT_EQ(seen.filters, QStringList{QStringLiteral("All Files(*.*) (*)")});

    answer(&seen, false);
    EXPECT_FALSE(service.Ask(request));

    // A choice longer than the caller can take is refused like a cancel.
    request.maxPathBytes = 10;
    // The dialog is accepted here, so the refusal comes from the limit: "offered.zip" alone takes
    // 11 bytes.
    answer(&seen, true);
    EXPECT_FALSE(service.Ask(request));
}

}  // namespace
}  // namespace kavo::ui
