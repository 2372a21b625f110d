#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "platform/net/NetTypes.h"
#include "platform/net/TcpSocket.h"

struct ssl_st;

namespace kavo::net {

// A TcpSocket that may speak TLS. After Create it is a plain socket: every call and signal is
// the TCP socket's (see TcpSocket). SetTls before Connect makes it a TLS client of that server
// name: `connected` then comes only after the handshake, once the server's certificate chain
// verified against the system's trust store (OpenSSL's default paths) and the certificate names
// the server; a failure arrives as connected(TlsFailed) with TlsError saying why. Send and
// Receive then carry the plain text; `closed` reports a connection that ended without the
// server's close_notify as ConnectionReset, since the text may have been cut anywhere.
// The same rules as TcpSocket: one signal at a time from the owning thread's event loop, Close
// and the destructor emit nothing, the owner may Close or delete it inside any slot.
class SecureSocket : public QObject {
    Q_OBJECT
  public:
    using State = TcpSocket::State;

    explicit SecureSocket(QObject* parent = nullptr);
    ~SecureSocket() override;

    // Closes any previous socket and opens a new, plain one.
    [[nodiscard]] bool Create();
    // Speak TLS to `serverName` (a host name or a dotted IPv4 literal) on the next Connect.
    void SetTls(std::string serverName);
    // With SetTls: the connection goes to an HTTP proxy, which is asked with `connectRequest`
    // (a whole CONNECT request head) for a tunnel; TLS starts once it answers 2xx. Any other
    // answer fails the connect with TlsFailed and the answer's status line as TlsError.
    void SetTunnel(std::string connectRequest);
    [[nodiscard]] NetError Connect(Ipv4Address address, std::uint16_t port);
    // TLS: takes all of `length` or fails (the request of one call goes out whole).
    [[nodiscard]] IoResult Send(const char* data, std::size_t length);
    [[nodiscard]] IoResult Receive(char* buffer, std::size_t capacity);
    void Close();

    // Connecting until the handshake is done.
    State state() const;
    bool IsOpen() const { return tcp_.IsOpen(); }
    bool IsTls() const { return tls_; }
    // Why the last TLS connect failed (English, from the TLS library); empty otherwise.
    const std::string& TlsError() const { return tlsError_; }

  Q_SIGNALS:
    void connected(kavo::net::NetError error);
    void readable();
    void closed(kavo::net::NetError error);

  private:
    void OnTcpConnected(NetError error);
    void OnTcpReadable();
    void OnTcpClosed(NetError error);
    void Handshake();
    // The proxy's answer to the CONNECT request, as far as it came; true while it goes on.
    void ReadTunnelAnswer();
    void FailHandshake(std::string reason);
    // Moves what the TLS engine wrote to the TCP socket; false when it did not take it all.
    bool Flush();
    // Decrypts what has arrived into the plain-text buffer.
    void Decrypt();
    void QueueReadable();
    void FreeTls();

    TcpSocket tcp_;
    bool tls_ = false;
    std::string serverName_;
    std::string tunnelRequest_;  // empty: no proxy tunnel
    bool tunnelOpen_ = false;
    std::string tunnelAnswer_;
    ssl_st* ssl_ = nullptr;
    bool established_ = false;
    bool peerClosed_ = false;  // the TCP connection ended
    bool cleanEnd_ = false;    // the server sent close_notify
    bool broken_ = false;      // the TLS stream failed after the handshake
    std::string plain_;        // decrypted, not yet received
    std::size_t plainAt_ = 0;  // first byte of plain_ not yet received
    bool readableQueued_ = false;
    unsigned ticket_ = 0;  // a queued signal of an earlier connection is dropped
    std::string tlsError_;
};

}  // namespace kavo::net
