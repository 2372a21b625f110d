#pragma once

// A step of the toolbar that failed without stopping it (the checker gone, a settings file that
// cannot be written): one line on the browser's standard error, as the registration notes are.

#include <cstdio>
#include <string_view>

#include "platform/com/Hresult.h"

namespace kavo::tovel {

inline void NoteFailure(std::string_view what) {
    std::fprintf(stderr, "Tovel: %.*s\n", static_cast<int>(what.size()), what.data());
}

// Notes `what` with the code when `hr` is a failure.
inline void NoteIfFailed(com::HRESULT hr, std::string_view what) {
    if (com::FAILED(hr)) {
        std::fprintf(stderr, "Tovel: %.*s (%s)\n", static_cast<int>(what.size()), what.data(),
                     com::HresultToHex(hr).c_str());
    }
}

}  // namespace kavo::tovel
