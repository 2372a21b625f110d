/*
 * Composes the failed-start notice and settles where message boxes can go: to a real display or to
 * standard error. Message strings travel in CP932, so literals and the file name are converted on
 * the way in, and the standard error service converts them back. The environment checks treat an
 * empty variable like an unset one.
 */
#include "server/shell/StartupMessage.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/text/AnsiText.h"

namespace kavo::shell {

namespace {

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::string StartupMessageCaption() {
    return text::FromUtf8("Oskelを起動できません。");
}

std::string StartupMessageText(const std::filesystem::path& programPath) {
    return "\"" + text::FromUtf8(programPath.filename().string()) + "\"" +
           text::FromUtf8("はIE上のTovelが自動的に起動します。");
}

void ShowStartupMessage(ui::MessageBoxService& messages, const std::filesystem::path& programPath) {
    messages.Show(nullptr, StartupMessageText(programPath), StartupMessageCaption(),
                  ui::MB_OK | ui::MB_ICONINFORMATION);
}

int StderrMessageBoxService::Show(QWidget* /*owner*/, const std::string& text,
                                  const std::string& caption, unsigned flags) {
    const std::string line = text::ToUtf8(caption) + ": " + text::ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return ui::DismissAnswer(flags);
}

bool HasInteractiveDesktop() {
    // The Qt platform outranks the display variables: "offscreen" with DISPLAY set still gives
    // false. Prefix matching also covers a name followed by options, such as "offscreen:...".
    if (EnvSet("QT_QPA_PLATFORM")) {
        const std::string_view platform = std::getenv("QT_QPA_PLATFORM");
        return !platform.starts_with("offscreen") && !platform.starts_with("minimal");
    }
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

void SelectOffscreenWithoutDisplay() {
    if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
        // Qt reads this when the application object is made, so the call must come earlier.
        // Overwriting is needed because the variable may exist but be empty.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace kavo::shell
