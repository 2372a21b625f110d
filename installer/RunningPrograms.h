#pragma once

namespace kavo::installer {

// Whether a browser window ("IEFrame") or Oskel's monitor window ("KavoMonitorWnd") exists.
bool AnyProgramRunning();

// Asks every browser window to close (without waiting for it), and makes every running Oskel
// save through its monitor window before its process is ended.
void CloseRunningPrograms();

}  // namespace kavo::installer
