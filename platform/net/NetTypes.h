#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::net {

// Why a socket or lookup operation failed. None is success.
enum class NetError : int {
    None = 0,
    WouldBlock,          // nothing to receive yet, or the send buffer is full: try again later
    NotOpen,             // no socket (never created, or closed)
    InvalidState,        // the call does not fit the socket's state (second Connect, Send before
                         // connected)
    HostNotFound,        // the name does not exist
    NoAddress,           // the name exists but has no IPv4 address
    LookupFailed,        // the resolver failed for another reason
    ConnectionRefused,   // nothing listens on the port
    NetworkUnreachable,  //
    HostUnreachable,     //
    TimedOut,            // the system gave up connecting
    ConnectionReset,     // the peer reset the connection (abortive close)
    ConnectionAborted,   // the local system aborted the connection
    TlsFailed,           // the TLS handshake or the server's certificate failed (see the
                         // socket's TlsError for why)
    Other,               // anything else the system reported
};

// A short English name of the error, for test output and diagnostics.
const char* ErrorName(NetError error);

// An IPv4 address, held in host byte order (127.0.0.1 is 0x7F000001).
struct Ipv4Address {
    std::uint32_t value = 0;

    // Only the dotted-quad form of four decimal parts ("127.0.0.1") is a literal.
    static std::optional<Ipv4Address> Parse(std::string_view dotted);
    std::string ToString() const;

    friend bool operator==(Ipv4Address, Ipv4Address) = default;
};

// Outcome of one Send or Receive.
//   size > 0                        : that many bytes were sent / received
//   size == 0, error == None        : Receive only: the peer closed and everything has been read
//   error == WouldBlock             : nothing could be transferred now
//   any other error                 : the connection failed (ConnectionReset, NotOpen, ...)
struct IoResult {
    std::size_t size = 0;
    NetError error = NetError::None;
};

}  // namespace kavo::net
