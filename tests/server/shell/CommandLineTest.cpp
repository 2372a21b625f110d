/*
 * Checks how the server's start-up switch is read from a command line held as one string. A table
 * of lines runs through ParseServerSwitch, and a separate test joins an argument array with
 * JoinCommandLine and parses the result, the two steps in sequence. A switch counts only when it
 * ends the line, whatever its letter case.
 */
#include "server/shell/CommandLine.h"

#include <gtest/gtest.h>

namespace kavo::shell {
namespace {

// GoogleTest uses name as the test's suffix, so it must be unique and hold only letters, digits
// and underscores.
struct SwitchCase {
    const char* name;
    const char* commandLine;
    ServerSwitch expected;
};

class CommandLineTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CommandLineTest, FindsTheSwitchThatEndsTheLine) {
    EXPECT_EQ(ParseServerSwitch(GetParam().commandLine), GetParam().expected);
}

// The rows mark the edges of the match: one trailing space already defeats it, an unknown switch
// before a known one does not, and a switch word within the program's path is ignored because more
// text follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        SwitchCase{"ProgramPathOnly", "/opt/kavo/bin/Oskel", ServerSwitch::None},
        SwitchCase{"Empty", "", ServerSwitch::None},
        SwitchCase{"SlashRegServer", "/opt/kavo/bin/Oskel /RegServer", ServerSwitch::RegServer},
        SwitchCase{"DashLowerCase", "Oskel -regserver", ServerSwitch::RegServer},
        SwitchCase{"Capitals", "Oskel /REGSERVER", ServerSwitch::RegServer},
        SwitchCase{"InstallerUnregSpelling", "Oskel /UnRegServer", ServerSwitch::UnregServer},
        SwitchCase{"Embedding", "/opt/kavo/bin/Oskel -Embedding", ServerSwitch::Embedding},
        SwitchCase{"TrailingTextIsNoSwitch", "Oskel /RegServer now", ServerSwitch::None},
        SwitchCase{"TrailingSpaceIsNoSwitch", "Oskel -Embedding ", ServerSwitch::None},
        SwitchCase{"UnknownWord", "Oskel /Install", ServerSwitch::None},
        SwitchCase{"UnknownThenKnown", "Oskel -x -Embedding", ServerSwitch::Embedding},
        SwitchCase{"PrefixOfAWord", "Oskel /Reg", ServerSwitch::None},
        SwitchCase{"SwitchInsideProgramPath", "/home/u/RegServer/Oskel", ServerSwitch::None},
        SwitchCase{"DoubleSlash", "Oskel //Embedding", ServerSwitch::Embedding}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST(JoinCommandLineTest, JoinsWithSingleSpaces) {
    const char* argv[] = {"/bin/Oskel", "-Embedding", nullptr};
    EXPECT_EQ(JoinCommandLine(2, argv), "/bin/Oskel -Embedding");
    EXPECT_EQ(ParseServerSwitch(JoinCommandLine(2, argv)), ServerSwitch::Embedding);
    // This array has no closing null, so joining must stop at the given count of 3.
    const char* split[] = {"Oskel", "/RegServer", "now"};
    EXPECT_EQ(ParseServerSwitch(JoinCommandLine(3, split)), ServerSwitch::None);
}

}  // namespace
}  // namespace kavo::shell
