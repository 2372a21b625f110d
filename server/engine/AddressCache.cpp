/*
 * Host lookups go through one ordered map that is searched with the caller's string_view, so a
 * std::string key is built just when a new host is inserted.
 */
#include "server/engine/AddressCache.h"

namespace kavo::engine {

AddressCache& AddressCache::Instance() {
    // Built on the first call; later calls return this same object.
    static AddressCache cache;
    return cache;
}

std::optional<net::Ipv4Address> AddressCache::Find(std::string_view host) const {
    const auto found = entries_.find(host);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void AddressCache::Store(std::string_view host, net::Ipv4Address address) {
    const auto found = entries_.find(host);
    if (found != entries_.end()) {
        found->second = address;
    } else {
        entries_.emplace(std::string(host), address);
    }
}

void AddressCache::Remove(std::string_view host) {
    const auto found = entries_.find(host);
    if (found != entries_.end()) {
        entries_.erase(found);
    }
}

}  // namespace kavo::engine
