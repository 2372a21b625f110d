#pragma once

// What every oskelctl command has in common: its exit codes, how a failed call is told, and the
// connection to the update checker it asks.

#include <ostream>
#include <string>

#include "interfaces/IUpdateChecker.h"
#include "platform/com/ComPtr.h"
#include "server/oskelctl/Oskelctl.h"

namespace kavo::oskelctl {

inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// "0x8000FFFF": how an HRESULT shows in a message.
std::string HresultText(com::HRESULT hr);

class CheckerCommand {
  protected:
    CheckerCommand(const OskelctlContext& context, std::ostream& out, std::ostream& err)
        : context_(context), out_(out), err_(err) {}

    // Reaches the checker (starting it through COM when none runs); false, with the reason on
    // the error stream, when it cannot be reached.
    bool Connect();
    int Fail(const std::string& what, com::HRESULT hr);

    const OskelctlContext& context_;
    std::ostream& out_;
    std::ostream& err_;
    com::ComPtr<IUpdateChecker> checker_;
};

}  // namespace kavo::oskelctl
