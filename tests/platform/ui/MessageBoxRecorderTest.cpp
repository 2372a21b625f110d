#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>
#include <thread>

#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"

namespace kavo::ui {
namespace {

struct FlagsCase {
    const char* name;
    unsigned flags;
    int enter;    // DefaultButtonAnswer
    int dismiss;  // DismissAnswer
};

class MessageBoxFlagsTest : public testing::TestWithParam<FlagsCase> {};

TEST_P(MessageBoxFlagsTest, AnswersWithoutAChoice) {
    EXPECT_EQ(DefaultButtonAnswer(GetParam().flags), GetParam().enter);
    EXPECT_EQ(DismissAnswer(GetParam().flags), GetParam().dismiss);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxFlagsTest,
    testing::Values(
        FlagsCase{"Ok", MB_OK, IDOK, IDOK},
        FlagsCase{"OkWarning", MB_OK | MB_ICONEXCLAMATION, IDOK, IDOK},
        FlagsCase{"OkCancel", MB_OKCANCEL, IDOK, IDCANCEL},
        FlagsCase{"OkCancelSecondDefault", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
        FlagsCase{"YesNo", MB_YESNO, IDYES, IDNO},
        FlagsCase{"YesNoSecondDefault", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO, IDNO},
        FlagsCase{"YesNoThirdDefaultFallsBack", MB_YESNO | MB_DEFBUTTON3, IDYES, IDNO},
        FlagsCase{"YesNoCancel", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, IDCANCEL},
        FlagsCase{"AbortRetryIgnore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, IDABORT},
        FlagsCase{"RetryCancel", MB_RETRYCANCEL, IDRETRY, IDCANCEL},
        FlagsCase{"UnknownTypeIsOk", 0x7, IDOK, IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxRecorder, RecordsCallsAndAnswersAsTold) {
    MessageBoxRecorder recorder;
    auto* owner = reinterpret_cast<QWidget*>(0x1234);
    recorder.QueueAnswer(IDNO);
    recorder.QueueAnswer(IDCANCEL);
    EXPECT_EQ(recorder.Show(owner, "\x83\x65\x83\x58\x83\x67", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(recorder.Show(nullptr, "b", "c", MB_YESNOCANCEL), IDCANCEL);
    // Queue empty: the default button, then the default answer once set.
    EXPECT_EQ(recorder.Show(nullptr, "c", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    recorder.SetDefaultAnswer(IDYES);
    EXPECT_EQ(recorder.Show(nullptr, "d", "c", MB_YESNO | MB_DEFBUTTON2), IDYES);

    std::vector<MessageBoxRecorder::Call> calls = recorder.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].text, "\x83\x65\x83\x58\x83\x67");
    EXPECT_EQ(calls[0].caption, "caption");
    EXPECT_EQ(calls[0].flags, MB_YESNO);
    EXPECT_EQ(calls[0].answer, IDNO);
    EXPECT_EQ(recorder.last().text, "d");
    EXPECT_EQ(recorder.last().answer, IDYES);
    recorder.Clear();
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(MessageBoxRecorder, TakesCallsFromManyThreads) {
    MessageBoxRecorder recorder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                recorder.Show(nullptr, "x", "y", MB_OK);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(recorder.count(), 1000u);
}

TEST(MessageBoxServices, OnePlacePicksTheBackend) {
    // Without a backend nothing is confirmed: a Yes/No box answers No.
    EXPECT_EQ(ShowMessageBox(nullptr, "delete all?", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "saved", "caption", MB_OK), IDOK);

    MessageBoxRecorder recorder;
    recorder.SetDefaultAnswer(IDYES);
    EXPECT_EQ(SetMessageBoxService(&recorder), nullptr);
    EXPECT_EQ(&GetMessageBoxService(), &recorder);
    EXPECT_EQ(ShowMessageBox(nullptr, "delete all?", "caption", MB_YESNO), IDYES);
    EXPECT_EQ(recorder.count(), 1u);
    EXPECT_EQ(SetMessageBoxService(nullptr), &recorder);
    EXPECT_EQ(ShowMessageBox(nullptr, "delete all?", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(recorder.count(), 1u);
}

}  // namespace
}  // namespace kavo::ui

namespace kavo::ui {
namespace {

// A library of the program has its own copy of the services' state: it finds the program's
// services through the application object, as this module does when only the application's
// properties name one.
TEST(ServicesTest, AModuleWithoutItsOwnServicesUsesTheProgramsOnes) {
    MessageBoxRecorder program;
    ShellRecorder shell;
    ASSERT_EQ(SetMessageBoxService(nullptr), nullptr);
    QCoreApplication::instance()->setProperty("kavoMessageBoxService",
                                              QVariant::fromValue(static_cast<void*>(&program)));
    QCoreApplication::instance()->setProperty("kavoShellService",
                                              QVariant::fromValue(static_cast<void*>(&shell)));
    (void)ShowMessageBox(nullptr, "text", "caption", MB_OK);
    EXPECT_EQ(program.count(), 1u);
    EXPECT_TRUE(GetShellService().Open("http://127.0.0.1/"));
    EXPECT_EQ(shell.calls().size(), 1u);
    // Installing and removing a service keeps the application object's entry in step.
    MessageBoxRecorder own;
    (void)SetMessageBoxService(&own);
    (void)ShowMessageBox(nullptr, "text", "caption", MB_OK);
    EXPECT_EQ(own.count(), 1u);
    (void)SetMessageBoxService(nullptr);
    (void)SetShellService(nullptr);
    EXPECT_FALSE(QCoreApplication::instance()->property("kavoMessageBoxService").value<void*>());
    EXPECT_FALSE(QCoreApplication::instance()->property("kavoShellService").value<void*>());
}

}  // namespace
}  // namespace kavo::ui
