/*
 * Keeps one process-wide set of addresses behind a mutex; both functions hold the lock for their
 * whole work, so adding and looking up never overlap.
 */
#include "toolbar/pagetools/TemporaryAllowList.h"

#include <mutex>
#include <set>

namespace kavo::pagetools {

namespace {

struct AllowList {
    std::mutex mutex;
    // The transparent comparison lets find take a string_view without building a string.
    std::set<std::string, std::less<>> urls;
};

AllowList& List() {
    static AllowList list;
    return list;
}

}  // namespace

void AddTemporaryAllowUrl(std::string_view url) {
    AllowList& list = List();
    std::lock_guard lock(list.mutex);
    list.urls.emplace(url);
}

bool IsTemporaryAllowUrl(std::string_view url) {
    AllowList& list = List();
    std::lock_guard lock(list.mutex);
    return list.urls.find(url) != list.urls.end();
}

}  // namespace kavo::pagetools
