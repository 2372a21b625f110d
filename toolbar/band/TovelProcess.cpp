/*
 * Keeps the temporarily allowed addresses under a mutex, each stored once, and creates the state
 * shared by the process on the first TovelProcess() call; C++ makes that creation thread-safe.
 */
#include "toolbar/band/TovelProcess.h"

#include <algorithm>

namespace kavo::tovel {

void TemporaryAllowList::Add(const std::string& url) {
    const std::lock_guard lock(mutex_);
    if (std::find(urls_.begin(), urls_.end(), url) == urls_.end()) {
        urls_.push_back(url);
    }
}

bool TemporaryAllowList::Contains(const std::string& url) const {
    const std::lock_guard lock(mutex_);
    return std::find(urls_.begin(), urls_.end(), url) != urls_.end();
}

TovelProcessState& TovelProcess() {
    static TovelProcessState state;
    return state;
}

}  // namespace kavo::tovel
