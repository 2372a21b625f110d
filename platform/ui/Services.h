#pragma once

// The one place that picks the process-wide user-interface backends. A program installs the real
// ones once at start (UseWidgetBackends from platform/ui/WidgetBackends.h); a test installs
// recorders. Components should take a MessageBoxService& / ShellService& where they can and use
// these accessors only at the top.

#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

namespace kavo::ui {

// The service in use. Until one is installed, message boxes are not shown: they are written to
// standard error and answer as if dismissed (DismissAnswer), so nothing is confirmed unasked.
MessageBoxService& GetMessageBoxService();
// Installs `service` (not owned; it must outlive its use); null restores the fallback. Returns
// the previous one (null when it was the fallback).
MessageBoxService* SetMessageBoxService(MessageBoxService* service);

// Shell launches. Until one is installed, the desktop launcher (DesktopShell) is used.
ShellService& GetShellService();
ShellService* SetShellService(ShellService* service);

// Shorthand for GetMessageBoxService().Show(...).
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags);

}  // namespace kavo::ui
