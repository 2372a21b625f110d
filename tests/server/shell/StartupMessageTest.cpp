/*
 * Checks the single information box shown at a direct start, using a recorder in place of a real
 * message box.
 */
#include "server/shell/StartupMessage.h"

#include <gtest/gtest.h>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"

namespace kavo::shell {
namespace {

TEST(StartupMessageTest, NamesTheProgramFileInQuotes) {
    ui::MessageBoxRecorder boxes;
    ShowStartupMessage(boxes, "/opt/kavo/bin/Oskel");
    ASSERT_EQ(boxes.count(), 1u);
    const ui::MessageBoxRecorder::Call call = boxes.last();
    EXPECT_EQ(call.owner, nullptr);
    EXPECT_EQ(call.flags, ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_EQ(text::ToUtf8(call.caption), "Oskelを起動できません。");
    // The quoted name is the last path component; the folder is left out.
    EXPECT_EQ(text::ToUtf8(call.text), "\"Oskel\"はIE上のTovelが自動的に起動します。");
}

}  // namespace
}  // namespace kavo::shell
