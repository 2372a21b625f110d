#pragma once

// Dialog suppression: while it is on, a process-wide timer looks for the browser's message boxes
// and script error windows twice a second and answers or closes the ones it recognises by their
// texts. The flag is the last value any toolbar of the process read from [General] KillDialog or
// set with its command.

#include <cstdint>

namespace kavo::pagetools {

inline constexpr int kDialogScanPeriodMs = 500;
// The command that switches dialog suppression.
inline constexpr std::uint32_t kCommandKillDialog = 32824;

void SetDialogSuppression(bool on);
bool DialogSuppressionOn();

// One tick: nothing while the flag is off; otherwise the scan of the standard dialog boxes, then
// that of the script error windows. Answers how many windows it answered or closed.
int ScanBrowserDialogs();
// The same two scans whatever the flag says.
int ScanBrowserDialogsNow();

// The process-wide timer of the ticks, on the thread that calls Start (the one that loaded the
// library). Starting again while it runs changes nothing.
void StartDialogSuppressionTimer(int periodMs = kDialogScanPeriodMs);
void StopDialogSuppressionTimer();
bool DialogSuppressionTimerRunning();

}  // namespace kavo::pagetools
