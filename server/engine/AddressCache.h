#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/NetTypes.h"

namespace kavo::engine {

// Resolved server addresses by host name (exact bytes, case-sensitive). Entries never expire; a
// connection removes one when connecting to it fails. Used on one thread only.
class AddressCache {
  public:
    // The process-wide cache every FetchConnection uses unless given another one.
    static AddressCache& Instance();

    [[nodiscard]] std::optional<net::Ipv4Address> Find(std::string_view host) const;
    // Inserts, or overwrites an existing entry.
    void Store(std::string_view host, net::Ipv4Address address);
    void Remove(std::string_view host);
    void Clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, net::Ipv4Address, std::less<>> entries_;
};

}  // namespace kavo::engine
