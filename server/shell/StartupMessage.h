#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/MessageBox.h"

namespace kavo::shell {

// The message a start without a known switch shows (CP932): the caption "Oskelを起動できません。"
// and the program file's name in double quotes followed by "はIE上のTovelが自動的に起動します。".
[[nodiscard]] std::string StartupMessageCaption();
[[nodiscard]] std::string StartupMessageText(const std::filesystem::path& programPath);

// Shows that message: no owner, information icon.
void ShowStartupMessage(ui::MessageBoxService& messages, const std::filesystem::path& programPath);

// Message boxes where nobody can answer them (no display, or the offscreen platform): the caption
// and text go to standard error in UTF-8, and the box answers as if dismissed.
class StderrMessageBoxService : public ui::MessageBoxService {
  public:
    int Show(QWidget* owner, const std::string& text, const std::string& caption,
             unsigned flags) override;
};

// Whether message boxes can be seen and answered: a display is set (DISPLAY or WAYLAND_DISPLAY)
// or a Qt platform other than "offscreen" and "minimal" is asked for (QT_QPA_PLATFORM).
[[nodiscard]] bool HasInteractiveDesktop();
// Without a display and without QT_QPA_PLATFORM, selects the offscreen platform so that the
// program's windows can still be made (nobody sees them).
void SelectOffscreenWithoutDisplay();

}  // namespace kavo::shell
