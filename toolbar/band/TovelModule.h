#pragma once

// Process-wide state of the library: the count of live objects and locks that DllCanUnloadNow
// answers from, and the set-up done once when the library is loaded.

#include <functional>

#include "platform/com/ClassFactory.h"

namespace kavo::common {
class UserFolder;
}

namespace kavo::tovel {

com::ModuleCount& TovelModule();

// The per-user folder the toolbars prepare and read their settings from: the process's own
// (beside the library) unless one was set, as tests do with a program folder of their own.
common::UserFolder& TovelUserFolder();
// Null goes back to the process's own; the folder must outlive its use.
void SetTovelUserFolder(common::UserFolder* folder);

// The set-up once per process, when the library is first used: prepares the per-user settings
// folder (a failure is ignored here: the toolbar's creation reports it), registers the message
// "TOVEL_POPUPKILLER_TEMPORARY_OFF" and starts the process-wide 500 ms timer that calls `tick`
// on this thread (dialog suppression). Later calls do nothing.
inline constexpr int kProcessTimerMs = 500;
void AttachProcess(std::function<void()> tick = {});

}  // namespace kavo::tovel
