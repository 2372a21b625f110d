#pragma once

struct ssl_ctx_st;

namespace kavo::net {

// The one TLS client context of the process, shared by every SecureSocket: TLS 1.2 or later,
// peer verification on, trust anchors from the system's store (OpenSSL's default verify paths).
// Made at first use; null when the TLS library cannot make one.
ssl_ctx_st* TlsClientContext();

}  // namespace kavo::net
