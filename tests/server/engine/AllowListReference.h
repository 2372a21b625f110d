#pragma once

#include <string_view>

#include "server/engine/AllowList.h"

namespace kavo::test {

// The allow-list matcher as the list describes it, one byte at a time with a recursive try at
// every star: exponential in the number of stars, so only for short inputs. Shared by the tests
// and the fuzz target, which hold the real matcher against it.
inline bool ReferenceMatch(std::string_view p, std::string_view t) {
    std::size_t pi = 0;
    std::size_t ti = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == engine::AllowList::kAnyRun) {
            if (ReferenceMatch(p.substr(pi + 1), t.substr(ti))) {
                return true;
            }
            ++ti;
        } else if (pi < p.size() && (p[pi] == engine::AllowList::kAnyByte || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else {
            break;
        }
    }
    if (ti < t.size()) {
        return false;
    }
    const std::string_view rest = p.substr(pi);
    return rest.empty() || (rest.size() == 1 && rest[0] == engine::AllowList::kAnyRun);
}

}  // namespace kavo::test
