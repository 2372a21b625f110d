#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "interfaces/IUpdateChecker.h"
#include "platform/com/ComPtr.h"

namespace kavo::oskelctl {

// What the command line client works with. The program reaches the checker of the Oskel
// process through COM activation and the monitor window through the window finder; tests hand
// in their own.
struct OskelctlContext {
    // The checker (a new reference), or the failure of reaching it.
    std::function<com::HRESULT(com::ComPtr<IUpdateChecker>*)> connect;
    // Sends the end-of-session message to the server's monitor window and waits until it has
    // been handled. False when there is no such window or it did not answer.
    std::function<bool()> endSession;
    // Opens a URL (UTF-8) in the browser; false when nothing could be started.
    std::function<bool(const std::string& url)> openUrl;
};

// How long `check-all` waits for the end of the run when --wait is not given.
inline constexpr std::chrono::seconds kDefaultCheckAllWait{600};

// Runs one command; `args` are the words after the program name. Output is UTF-8 on `out`,
// errors go to `err`. Exit codes: 0 done, 1 the command failed (or check-all timed out),
// 2 the command line is wrong. Needs a Qt event loop on this thread (check-all waits in one).
//
//   items                     one line per item: status, level, name, open URL (tab-separated)
//   check-all [--wait SECONDS]  StartAllCheck, then the number of updated items at its end
//   check                     StartCheck
//   stop                      StopCheck
//   status                    IsChecking, IsAllChecking, UpdateItemCount, DisplayStatus
//   status-file               StatusFilePath
//   end-session               the end-of-session message to the monitor window
// and the item commands of ItemCommands.h (items --json/--why, add, remove, open, settings).
[[nodiscard]] int RunOskelctl(const std::vector<std::string>& args, const OskelctlContext& context,
                              std::ostream& out, std::ostream& err);

// The usage text.
[[nodiscard]] std::string UsageText();

}  // namespace kavo::oskelctl
