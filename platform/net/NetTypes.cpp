/*
 * Gives NetError values printable names and converts Ipv4Address between dotted text and a number
 * in host byte order.
 */
#include "platform/net/NetTypes.h"

#include <arpa/inet.h>

#include <cstring>

namespace kavo::net {

const char* ErrorName(NetError error) {
    switch (error) {
        case NetError::None:
            return "None";
        case NetError::WouldBlock:
            return "WouldBlock";
        case NetError::NotOpen:
            return "NotOpen";
        case NetError::InvalidState:
            return "InvalidState";
        case NetError::HostNotFound:
            return "HostNotFound";
        case NetError::NoAddress:
            return "NoAddress";
        case NetError::LookupFailed:
            return "LookupFailed";
        case NetError::ConnectionRefused:
            return "ConnectionRefused";
        case NetError::NetworkUnreachable:
            return "NetworkUnreachable";
        case NetError::HostUnreachable:
            return "HostUnreachable";
        case NetError::TimedOut:
            return "TimedOut";
        case NetError::ConnectionReset:
            return "ConnectionReset";
        case NetError::ConnectionAborted:
            return "ConnectionAborted";
        case NetError::TlsFailed:
            return "TlsFailed";
        case NetError::Other:
            return "Other";
    }
    // Reached by a number cast to NetError that matches no enumerator. With no default case,
    // compilers can warn when a new enumerator lacks a name.
    return "Unknown";
}

std::optional<Ipv4Address> Ipv4Address::Parse(std::string_view dotted) {
    // inet_pton takes exactly four decimal parts, unlike inet_aton ("127.1", "0x7f.1").
    if (dotted.empty() || dotted.size() > 15) {
        return std::nullopt;
    }
    // A string_view need not end in a zero but inet_pton needs one, hence the zero-filled copy.
    char text[16] = {};
    std::memcpy(text, dotted.data(), dotted.size());
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return std::nullopt;
    }
    // s_addr is in network byte order; ToString's shifts rely on the host order made here.
    return Ipv4Address{ntohl(address.s_addr)};
}

std::string Ipv4Address::ToString() const {
    // The highest byte comes first: 0x7F000001 gives 127, 0, 0 and 1.
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 0xFF) + '.' +
           std::to_string((value >> 8) & 0xFF) + '.' + std::to_string(value & 0xFF);
}

}  // namespace kavo::net
