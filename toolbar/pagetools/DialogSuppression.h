#pragma once

// Dialog suppression: while it is on (the process-wide flag of TovelProcess(), the last value any
// toolbar of the process read from [General] KillDialog or set with 32824), the process-wide
// timer looks for the browser's message boxes and script error windows twice a second and answers
// or closes the ones it recognises by their texts.

namespace kavo::pagetools {

// The scan of the standard dialog boxes, then that of the script error windows, whatever the
// flag says. Answers how many windows it answered or closed.
int ScanBrowserDialogs();

}  // namespace kavo::pagetools
