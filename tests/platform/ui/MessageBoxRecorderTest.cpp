/*
 * Checks how message boxes are answered without a user and where the program's boxes go. Two
 * functions derive an answer from the flags alone, the recorder answers from a queue or a default
 * and keeps every call, and one slot for the whole process decides which service ShowMessageBox
 * uses. The recorders live on the stack while the slot holds only a pointer, so a test that
 * installs one takes it out again before it ends.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"

namespace kavo::ui {
namespace {

// One combination of flags with the answer of the Enter key and the answer of closing the box.
struct FlagsCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters and digits.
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

// A default button that the box does not have falls back to the first: Yes/No with the third as
// default gives IDYES. Dismissing takes no notice of the default button, so OK/Cancel gives
// IDCANCEL either way.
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
    // An invented address that serves only for comparison; it must not be dereferenced.
    auto* owner = reinterpret_cast<QWidget*>(0x1234);
    // Queued answers are used up in the order they were added, one for each box.
    recorder.QueueAnswer(IDNO);
    recorder.QueueAnswer(IDCANCEL);
    EXPECT_EQ(recorder.Show(owner, "\x83\x65\x83\x58\x83\x67", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(recorder.Show(nullptr, "b", "c", MB_YESNOCANCEL), IDCANCEL);
    // Queue empty: the default button, then the default answer once set.
    EXPECT_EQ(recorder.Show(nullptr, "c", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // A default answer outranks the default button: the next box has No as its default and still
    // answers IDYES.
    recorder.SetDefaultAnswer(IDYES);
    EXPECT_EQ(recorder.Show(nullptr, "d", "c", MB_YESNO | MB_DEFBUTTON2), IDYES);

    std::vector<MessageBoxRecorder::Call> calls = recorder.calls();
    // ASSERT, because the reads of calls[0] below need an entry.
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
    // Four threads with 250 boxes each make 1000 calls; one lost to a race would show in the
    // count.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                recorder.Show(nullptr, "x", "y", MB_OK);
            }
        });
    }
    // The threads use the recorder by reference, so they have to end before it is counted and
    // destroyed.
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
    // Installing returns the service that was there before. The nullptr expected here means that
    // earlier tests in the process must have restored the slot.
    EXPECT_EQ(SetMessageBoxService(&recorder), nullptr);
    EXPECT_EQ(&GetMessageBoxService(), &recorder);
    EXPECT_EQ(ShowMessageBox(nullptr, "delete all?", "caption", MB_YESNO), IDYES);
    EXPECT_EQ(recorder.count(), 1u);
    // nullptr removes the recorder. The next box answers No again and the count stays at 1, which
    // shows that the box no longer reaches it.
    EXPECT_EQ(SetMessageBoxService(nullptr), &recorder);
    EXPECT_EQ(ShowMessageBox(nullptr, "delete all?", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(recorder.count(), 1u);
}

}  // namespace
}  // namespace kavo::ui

namespace kavo::ui {
namespace {

// A library the program loads (the toolbar in the browser) shows its boxes and opens its pages
// with the services the program installed: the services are one per process.
TEST(MessageBoxServices, ALoadedLibraryUsesTheProgramsServices) {
    MessageBoxRecorder boxes;
    // Without a service a Yes/No box answers No and an OK box OK, so IDYES can only have come from
    // this queue.
    boxes.QueueAnswer(IDYES);
    ShellRecorder shell;
    MessageBoxService* previousBoxes = SetMessageBoxService(&boxes);
    ShellService* previousShell = SetShellService(&shell);
    // RTLD_NOW resolves the functions the module needs at once, so a missing one fails here and
    // not in the middle of the call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    void* module = ::dlopen(KAVO_MODULE_WITH_A_BOX, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // dlsym looks the function up by its plain name, so the module has to export it with C
    // linkage.
    auto show = reinterpret_cast<int (*)()>(::dlsym(module, "ShowBoxFromModule"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show(), IDYES);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "from the module");
    // The same call into the module also opened one page, which the shell recorder caught.
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].target, "http://127.0.0.1/from-module");
    ::dlclose(module);
    // Both slots get their earlier services back before the recorders go out of scope.
    SetMessageBoxService(previousBoxes);
    SetShellService(previousShell);
}

}  // namespace
}  // namespace kavo::ui
