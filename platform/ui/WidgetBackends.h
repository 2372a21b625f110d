#pragma once

#include <string>

#include "platform/ui/MessageBox.h"

namespace kavo::ui {

// The real message box: a QMessageBox with the CP932 text and caption shown as Japanese, buttons,
// icon and default button per the flags, modal to `owner` (or application-modal without one).
// Calls from a thread other than the GUI thread are run on the GUI thread and wait for the answer.
class WidgetMessageBoxService : public MessageBoxService {
  public:
    int Show(QWidget* owner, const std::string& text, const std::string& caption,
             unsigned flags) override;
};

// Installs the widget backends (one of each per process): WidgetMessageBoxService for message
// boxes and WidgetSaveFileDialogService for the save dialog; and loads Qt's
// Japanese catalogues, so that its buttons and dialogs speak the suite's language.
void UseWidgetBackends();

}  // namespace kavo::ui
