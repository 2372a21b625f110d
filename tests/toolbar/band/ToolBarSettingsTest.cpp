// Tovel.ini as the toolbar reads it at creation and writes it by "save": the defaults for
// everything missing or malformed, and nothing lost that others keep in the file.
#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "platform/profile/Profile.h"
#include "toolbar/band/ToolBarSettings.h"

namespace kavo::tovel {
namespace {

namespace fs = std::filesystem;

// Puts the text in a Tovel.ini within a temporary directory and answers its path, ready for Read.
fs::path Ini(const std::string& text) {
    const fs::path file = test::MakeTempDir("ini") / "Tovel.ini";
    test::WriteFile(file, text);
    return file;
}

// Compares field by field with a default-constructed object, so the expected values are not
// repeated here and follow any change of the defaults. The name tells in a failure which case was
// being read.
void ExpectDefaults(const ToolBarSettings& s, const char* name) {
    const ToolBarSettings d;
    EXPECT_EQ(s.autoReload, d.autoReload) << name;
    EXPECT_EQ(s.referer, d.referer) << name;
    EXPECT_EQ(s.killDialog, d.killDialog) << name;
    EXPECT_EQ(s.denyAds, d.denyAds) << name;
    EXPECT_EQ(s.gestures, d.gestures) << name;
    EXPECT_EQ(s.gestureSensitivity, d.gestureSensitivity) << name;
    EXPECT_EQ(s.gestureActions, d.gestureActions) << name;
    EXPECT_EQ(s.comboUpdatedOnly, d.comboUpdatedOnly) << name;
    EXPECT_EQ(s.comboSort, d.comboSort) << name;
    EXPECT_EQ(s.shortcutDouble, d.shortcutDouble) << name;
    EXPECT_EQ(s.shortcutKeycode, d.shortcutKeycode) << name;
    EXPECT_EQ(s.useChecker, d.useChecker) << name;
}

TEST(ToolBarSettingsTest, MissingOrMalformedFilesGiveTheDefaults) {
    // Far more digits than any integer type holds, to show that a number that overflows falls back
    // to the default like any other bad one.
    const std::string overlong(200000, '7');
    // The explicit length is needed because the text holds zero bytes; without it the string would
    // end at the first of them.
    const std::string utf16(
        "\xFF\xFE[\0G\0e\0n\0e\0r\0a\0l\0]\0\r\0\n\0R\0e\0f\0e\0r\0e\0r\0=\0"
        "0\0",
        40);
    // Each text is bad in its own way and must still read as the defaults. Values out of range
    // count as malformed too: Sort=7 is refused here, while the next test shows that 6 is
    // accepted.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"other sections only", "[History]\nKey0=x\n"},
        {"junk values",
         "[General]\nAutoReload=yes\nReferer=\nKillDialog=on\n[Mouse]\nUse=x\nSensitivity=far\n"
         "[ComboBox]\nSort=abc\n[Shortcut]\nKeycode=shift\n[Oskel]\nUse=maybe\n"},
        {"numbers out of range",
         "[ComboBox]\nSort=7\n[Mouse]\nSensitivity=-5\n[Shortcut]\nKeycode=999\n"},
        {"overlong values", "[ComboBox]\nSort=" + overlong + "\n[Mouse]\nSensitivity=" + overlong +
                                "\nUp=" + overlong + "\n"},
        {"a line of binary junk", std::string("[General]\n\x01\x02\xFF\xFE=\x80\n", 14)},
        {"another encoding", utf16},
    };
    EXPECT_NO_FATAL_FAILURE(
        ExpectDefaults(ToolBarSettings::Read("/nonexistent/Tovel.ini"), "no file"));
    for (const auto& c : cases) {
        ToolBarSettings s = ToolBarSettings::Read(Ini(c.text));
        if (std::string(c.name) == "overlong values") {
            // A long action name is cut where the reading stops; it matches no action.
            EXPECT_EQ(s.gestureActions[0].size(), kGestureActionMaxBytes) << c.name;
            // The cut name has been checked by now; the default word takes its place so that the
            // other fields can still be compared in the one call below.
            s.gestureActions[0] = "NoWork";
        }
        ExpectDefaults(s, c.name);
    }
}

// Switches are on for exactly 1, so AutoReload=2 reads as off, and spaces around the value do not
// matter, as DenyAds shows. The checker follows another rule: Use=2 keeps it running, and only 0
// turns it off.
TEST(ToolBarSettingsTest, OnlyOneIsOnAndTheCheckerRunsUnlessZero) {
    const ToolBarSettings s = ToolBarSettings::Read(
        Ini("[General]\nAutoReload=2\nReferer=1\nKillDialog=0\nDenyAds= 1 \n[Mouse]\nUse=1\n"
            "Sensitivity=40\nLeft=back\n[ComboBox]\nFilter=1\nSort=6\n[Shortcut]\nDouble=0\n"
            "Keycode=17\n[Oskel]\nUse=2\n"));
    EXPECT_FALSE(s.autoReload);
    EXPECT_TRUE(s.referer);
    EXPECT_FALSE(s.killDialog);
    EXPECT_TRUE(s.denyAds);
    EXPECT_TRUE(s.gestures);
    EXPECT_EQ(s.gestureSensitivity, 40);
    // The actions are indexed by direction and kept as the words from the file; turning a word
    // into an action is a separate step.
    EXPECT_EQ(s.gestureActions[static_cast<int>(GestureDirection::Left)], "back");
    EXPECT_TRUE(s.comboUpdatedOnly);
    EXPECT_EQ(s.comboSort, 6);
    EXPECT_FALSE(s.shortcutDouble);
    EXPECT_EQ(s.shortcutKeycode, 17u);
    EXPECT_TRUE(s.useChecker);
    EXPECT_FALSE(ToolBarSettings::Read(Ini("[Oskel]\nUse=0\n")).useChecker);
}

// The file mixes keys that save owns with a comment, a foreign key, a foreign section and a line
// that is no key at all. Only the first kind may change.
TEST(ToolBarSettingsTest, SaveWritesItsKeysAndKeepsEverythingElse) {
    const fs::path file =
        Ini("; the user's note\n[General]\nAutoReload=junk\nMine=1\n[Script]\nCounter=41\n"
            "[Oskel]\nUse=1\nTimeOut=300\n\x01\x02 not a key\n[ComboBox]\nSort=9\n");
    ToolBarSettings s = ToolBarSettings::Read(file);
    s.autoReload = false;
    s.gestures = true;
    s.comboSort = 3;
    ASSERT_TRUE(SaveToolBarSettings(file, s));
    const std::string text = test::ReadFile(file);
    EXPECT_NE(text.find("; the user's note"), std::string::npos);
    EXPECT_NE(text.find("\x01\x02 not a key"), std::string::npos);
    // The unreadable "junk" is replaced by the saved value, and Sort=9 below likewise by 3.
    EXPECT_EQ(profile::GetString(file, "General", "AutoReload", ""), "0");
    EXPECT_EQ(profile::GetString(file, "General", "Mine", ""), "1");
    EXPECT_EQ(profile::GetString(file, "Script", "Counter", ""), "41");
    EXPECT_EQ(profile::GetString(file, "Oskel", "TimeOut", ""), "300");
    // The file had no [Mouse] section, so save has to add it. The fallback of -1 tells a missing
    // key from a stored 0.
    EXPECT_EQ(profile::GetInt(file, "Mouse", "Use", -1), 1);
    EXPECT_EQ(profile::GetInt(file, "ComboBox", "Sort", -1), 3);
    // DenyAds was neither in the file nor changed by the test: save writes the default it was read
    // with.
    EXPECT_EQ(profile::GetInt(file, "General", "DenyAds", -1), 1);
    // What save writes reads back as saved.
    const ToolBarSettings again = ToolBarSettings::Read(file);
    EXPECT_FALSE(again.autoReload);
    EXPECT_TRUE(again.gestures);
    EXPECT_EQ(again.comboSort, 3);
}

}  // namespace
}  // namespace kavo::tovel
