/*
 * Gives the commands their shared connection step and error wording: Connect must succeed before
 * checker_ is used, and Fail reports a later failed call and returns the exit code.
 */
#include "server/oskelctl/CheckerCommand.h"

#include <cstdio>
#include <memory>

namespace kavo::oskelctl {

std::string HresultText(com::HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool CheckerCommand::Connect() {
    com::HRESULT hr =
        context_.connect ? context_.connect(std::addressof(checker_)) : com::E_NOTIMPL;
    // Success without an object counts as a failure, so a true result guarantees a non-null
    // checker_.
    if (com::SUCCEEDED(hr) && !checker_) {
        hr = com::E_POINTER;
    }
    if (com::FAILED(hr)) {
        checker_ = nullptr;
        err_ << "oskelctl: cannot reach the update checker (" << HresultText(hr) << ")\n";
        return false;
    }
    return true;
}

int CheckerCommand::Fail(const std::string& what, com::HRESULT hr) {
    err_ << "oskelctl: " << what << " failed (" << HresultText(hr) << ")\n";
    return kFailed;
}

}  // namespace kavo::oskelctl
