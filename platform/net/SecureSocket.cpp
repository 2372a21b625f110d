/*
 * Runs a TLS client on top of a TcpSocket, or passes calls and signals straight through while tls_
 * is false. OpenSSL never touches the network here: received bytes are written into its input
 * memory BIO, and Flush carries its output BIO to the TCP socket. A TLS connection goes from the
 * optional proxy answer through Handshake to established_, after which Decrypt fills plain_ and
 * Receive hands it out. Create resets everything, so SetTls and SetTunnel belong between Create
 * and Connect. Failures before established_ end in FailHandshake, whose signal may delete the
 * object, so its callers return at once.
 */
#include "platform/net/SecureSocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/net/TlsClientContext.h"

namespace kavo::net {
namespace {

// One pull from the TCP socket; decrypted text is never larger than what came in.
constexpr std::size_t kCipherChunk = 64 * 1024;
constexpr std::size_t kPlainChunk = 16 * 1024;
// A proxy's answer to CONNECT larger than this is not one.
constexpr std::size_t kMaxTunnelAnswer = 16 * 1024;

// The TLS library's reason for the last failure on this thread, and clears its queue.
std::string LibraryReason(const char* fallback) {
    std::string reason;
    // Takes the oldest entry that has a text and still drains the rest, so no stale error is left
    // for a later SSL_get_error on this thread.
    while (const unsigned long code = ERR_get_error()) {
        if (reason.empty()) {
            const char* text = ERR_reason_error_string(code);
            reason = text ? text : "";
        }
    }
    return reason.empty() ? fallback : reason;
}

}  // namespace

ssl_ctx_st* TlsClientContext() {
    // Built once, on first use, and shared by the connections of the process. A failed creation is
    // kept as null too, and Connect then reports TlsFailed.
    static SSL_CTX* const context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (!made) {
            return made;
        }
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        // SSL_CERT_FILE and SSL_CERT_DIR, else the distribution's store.
        SSL_CTX_set_default_verify_paths(made);
        return made;
    }();
    return context;
}

SecureSocket::SecureSocket(QObject* parent) : QObject(parent) {
    connect(&tcp_, &TcpSocket::connected, this, &SecureSocket::OnTcpConnected);
    connect(&tcp_, &TcpSocket::readable, this, &SecureSocket::OnTcpReadable);
    connect(&tcp_, &TcpSocket::closed, this, &SecureSocket::OnTcpClosed);
}

SecureSocket::~SecureSocket() {
    Close();
}

bool SecureSocket::Create() {
    Close();
    return tcp_.Create();
}

void SecureSocket::SetTls(std::string serverName) {
    tls_ = true;
    serverName_ = std::move(serverName);
}

void SecureSocket::SetTunnel(std::string connectRequest) {
    tunnelRequest_ = std::move(connectRequest);
}

SecureSocket::State SecureSocket::state() const {
    const State state = tcp_.state();
    // The TCP socket is already connected while the tunnel and handshake run, so callers are shown
    // Connecting until they may send.
    if (tls_ && state == State::Connected && !established_) {
        return State::Connecting;
    }
    return state;
}

NetError SecureSocket::Connect(Ipv4Address address, std::uint16_t port) {
    // In any other state the TLS setup is left alone and the TCP socket's own Connect gives the
    // answer; a running session is not torn down by a second call.
    if (tls_ && tcp_.state() == State::Created) {
        FreeTls();
        tlsError_.clear();
        SSL_CTX* context = TlsClientContext();
        ssl_ = context ? SSL_new(context) : nullptr;
        BIO* in = ssl_ ? BIO_new(BIO_s_mem()) : nullptr;
        BIO* out = in ? BIO_new(BIO_s_mem()) : nullptr;
        // out is null if any earlier step failed. Until SSL_set_bio takes over both BIOs, in
        // belongs to this function and must be freed by hand.
        if (!out) {
            BIO_free(in);
            tlsError_ = LibraryReason("no TLS context");
            FreeTls();
            return NetError::TlsFailed;
        }
        // An empty input is "try again later", not the end of the stream.
        BIO_set_mem_eof_return(in, -1);
        SSL_set_bio(ssl_, in, out);
        SSL_set_connect_state(ssl_);
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        bool named;
        // An IP literal is matched against the certificate's IP entries and is not sent as SNI,
        // which carries host names only.
        if (Ipv4Address::Parse(serverName_)) {
            named = X509_VERIFY_PARAM_set1_ip_asc(param, serverName_.c_str()) == 1;
        } else {
            // Only the whole name: no partial wildcards such as "w*.example.jp".
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            named = SSL_set_tlsext_host_name(ssl_, serverName_.c_str()) == 1 &&
                    SSL_set1_host(ssl_, serverName_.c_str()) == 1;
        }
        // An empty name must stop here, because SSL_set1_host takes it as a request to skip the
        // name check.
        if (!named || serverName_.empty()) {
            tlsError_ = "the server name cannot be checked";
            FreeTls();
            return NetError::TlsFailed;
        }
    }
    return tcp_.Connect(address, port);
}

void SecureSocket::OnTcpConnected(NetError error) {
    if (!tls_ || error != NetError::None) {
        Q_EMIT connected(error);
        return;
    }
    if (!tunnelRequest_.empty()) {
        const IoResult sent = tcp_.Send(tunnelRequest_.data(), tunnelRequest_.size());
        // Nothing here resends a remainder, so a partly sent request counts as a failure.
        if (sent.error != NetError::None || sent.size != tunnelRequest_.size()) {
            FailHandshake("the tunnel request could not be sent to the proxy");
        }
        // The handshake waits for ReadTunnelAnswer; TLS bytes sent now would reach the proxy
        // instead of the server.
        return;
    }
    Handshake();
}

void SecureSocket::ReadTunnelAnswer() {
    // Byte by byte up to the empty line: what follows it is the server's TLS.
    char byte;
    for (;;) {
        const IoResult received = tcp_.Receive(&byte, 1);
        // The part read so far stays in tunnelAnswer_, and the next readable signal continues from
        // there.
        if (received.error == NetError::WouldBlock) {
            return;
        }
        if (received.error != NetError::None || received.size == 0) {
            FailHandshake("the proxy closed the connection");
            return;
        }
        tunnelAnswer_ += byte;
        if (tunnelAnswer_.size() > kMaxTunnelAnswer) {
            FailHandshake("the proxy's answer is too long");
            return;
        }
        if (tunnelAnswer_.ends_with("\r\n\r\n") || tunnelAnswer_.ends_with("\n\n")) {
            break;
        }
    }
    const std::string statusLine = tunnelAnswer_.substr(0, tunnelAnswer_.find_first_of("\r\n"));
    // In "HTTP/1.1 200 OK" the space is at index 8 and the character at 9 is '2', so the tunnel is
    // open; "HTTP/1.1 407 ..." has '4' there and fails. The size test keeps that index inside the
    // line.
    const std::size_t space = statusLine.find(' ');
    if (!statusLine.starts_with("HTTP/") || space == std::string::npos ||
        statusLine.size() < space + 2 || statusLine[space + 1] != '2') {
        FailHandshake("the proxy refused the tunnel: " + statusLine.substr(0, 200));
        return;
    }
    // Set before the handshake, so later readable signals feed TLS rather than this parser.
    tunnelOpen_ = true;
    Handshake();
}

void SecureSocket::Handshake() {
    // SSL_get_error also looks at the thread's error queue, so an old entry could make a mere wait
    // for data look fatal.
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    const int code = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
    // Flushed whatever the result: a finished handshake may still have its last message to send,
    // and a failed one an alert. The code is read first, since SSL_get_error must directly follow
    // the call it explains.
    if (!Flush()) {
        FailHandshake("the handshake could not be sent");
        return;
    }
    // The engine needs more from the server; OnTcpReadable calls again with the next bytes.
    if (code == SSL_ERROR_WANT_READ) {
        return;
    }
    if (code != SSL_ERROR_NONE) {
        // A certificate problem is the more useful reason, so it goes before the library's general
        // error.
        const long verify = SSL_get_verify_result(ssl_);
        FailHandshake(verify != X509_V_OK ? X509_verify_cert_error_string(verify)
                                          : LibraryReason("the handshake failed"));
        return;
    }
    // Peer verification is on, so a finished handshake has a verified chain; say so plainly
    // anyway rather than trust a setting made elsewhere.
    X509* certificate = SSL_get1_peer_certificate(ssl_);
    const long verify = SSL_get_verify_result(ssl_);
    // Drops the reference taken by SSL_get1_peer_certificate. From here on the pointer is only
    // tested for null, not followed.
    X509_free(certificate);
    if (!certificate || verify != X509_V_OK) {
        FailHandshake(certificate ? X509_verify_cert_error_string(verify)
                                  : "the server sent no certificate");
        return;
    }
    // Set before the signal, so a slot can call Send right away.
    established_ = true;
    Q_EMIT connected(NetError::None);
}

// Ends the attempt and reports it. FreeTls leaves tlsError_ alone, so a slot can still read the
// reason, and the signal comes last because that slot may close or delete this object.
void SecureSocket::FailHandshake(std::string reason) {
    tlsError_ = std::move(reason);
    ++ticket_;
    tcp_.Close();
    FreeTls();
    Q_EMIT connected(NetError::TlsFailed);
}

bool SecureSocket::Flush() {
    BIO* out = SSL_get_wbio(ssl_);
    char chunk[kPlainChunk];
    // Bytes read from the BIO cannot be put back, so a short send means a gap in the TLS stream
    // and is reported as failure.
    while (BIO_ctrl_pending(out) > 0) {
        const int size = BIO_read(out, chunk, sizeof chunk);
        if (size <= 0) {
            return false;
        }
        const IoResult sent = tcp_.Send(chunk, static_cast<std::size_t>(size));
        if (sent.error != NetError::None || sent.size != static_cast<std::size_t>(size)) {
            return false;
        }
    }
    return true;
}

void SecureSocket::OnTcpReadable() {
    // The owner reads by itself once the connection is plain or established; before that, the
    // bytes belong to the proxy answer or the handshake and no readable is emitted.
    if (!tls_ || established_) {
        Q_EMIT readable();
        return;
    }
    if (!tunnelRequest_.empty() && !tunnelOpen_) {
        ReadTunnelAnswer();
        return;
    }
    char chunk[kPlainChunk];
    const IoResult received = tcp_.Receive(chunk, sizeof chunk);
    if (received.error == NetError::WouldBlock) {
        return;
    }
    if (received.error != NetError::None) {
        FailHandshake("the connection failed during the handshake");
        return;
    }
    // A size of 0 without error is the peer's end and feeds nothing; OnTcpClosed turns that end
    // into a failure.
    if (received.size > 0) {
        BIO_write(SSL_get_rbio(ssl_), chunk, static_cast<int>(received.size));
        Handshake();
    }
}

void SecureSocket::OnTcpClosed(NetError error) {
    if (!tls_) {
        Q_EMIT closed(error);
        return;
    }
    if (!established_) {
        FailHandshake("the server closed the connection during the handshake");
        return;
    }
    // Set before the signal, so a Receive in the slot serves what is left in plain_ and no longer
    // asks the TCP socket.
    peerClosed_ = true;
    // The last bytes may still hold text or the close_notify, which decides whether the end below
    // counts as clean.
    Decrypt();
    Q_EMIT closed(error != NetError::None || !cleanEnd_ || broken_ ? NetError::ConnectionReset
                                                                   : NetError::None);
}

void SecureSocket::Decrypt() {
    // What was received goes first, so the buffer holds only unread text (at most a receive's
    // worth plus one pull).
    plain_.erase(0, plainAt_);
    plainAt_ = 0;
    for (;;) {
        const std::size_t at = plain_.size();
        // Grows by a full chunk and is cut to what was read: from 400 bytes to 16784, then to 440
        // if SSL_read gives 40. A failed read restores the old size.
        plain_.resize(at + kPlainChunk);
        ERR_clear_error();
        const int size = SSL_read(ssl_, plain_.data() + at, static_cast<int>(kPlainChunk));
        plain_.resize(at + static_cast<std::size_t>(std::max(size, 0)));
        if (size > 0) {
            continue;
        }
        const int code = SSL_get_error(ssl_, size);
        // ZERO_RETURN is the server's close_notify, and WANT_READ means that the input BIO holds
        // no further complete record. Anything else breaks the stream, but the text decrypted
        // before it stays in plain_.
        if (code == SSL_ERROR_ZERO_RETURN) {
            cleanEnd_ = true;
        } else if (code != SSL_ERROR_WANT_READ) {
            broken_ = true;
        }
        return;
    }
}

IoResult SecureSocket::Send(const char* data, std::size_t length) {
    if (!tls_) {
        return tcp_.Send(data, length);
    }
    if (!established_ || peerClosed_) {
        return {0, tcp_.IsOpen() ? NetError::InvalidState : NetError::NotOpen};
    }
    // SSL_write would return 0 for no data, which the test below would take for a lost connection.
    if (length == 0) {
        return {0, NetError::None};
    }
    ERR_clear_error();
    if (SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(length, INT32_MAX))) <= 0 ||
        !Flush()) {
        return {0, NetError::ConnectionReset};
    }
    return {std::min<std::size_t>(length, INT32_MAX), NetError::None};
}

IoResult SecureSocket::Receive(char* buffer, std::size_t capacity) {
    if (!tls_) {
        return tcp_.Receive(buffer, capacity);
    }
    if (!established_) {
        return {0, tcp_.IsOpen() ? NetError::InvalidState : NetError::NotOpen};
    }
    bool pulled = false;
    // The TCP socket is asked only when the buffered text cannot fill the request, which keeps
    // plain_ from growing while the owner reads in small steps.
    if (!peerClosed_ && plain_.size() - plainAt_ < capacity) {
        // Also re-arms the TCP socket's notification.
        char chunk[kCipherChunk];
        const IoResult received = tcp_.Receive(chunk, sizeof chunk);
        pulled = true;
        if (received.error != NetError::None && received.error != NetError::WouldBlock) {
            return received;
        }
        if (received.size > 0) {
            BIO_write(SSL_get_rbio(ssl_), chunk, static_cast<int>(received.size));
            Decrypt();
        }
    }
    const std::size_t size = std::min(capacity, plain_.size() - plainAt_);
    std::copy_n(plain_.data() + plainAt_, size, buffer);
    plainAt_ += size;
    const bool left = plainAt_ < plain_.size();
    // With 30000 bytes buffered and a capacity of 4096, nothing is pulled and 25904 remain, for
    // which no TCP event would come. If exactly 4096 were buffered, none remain, but the TCP
    // notification was not re-armed, so a signal is still needed to bring the next Receive.
    if (!peerClosed_ && (left || !pulled)) {
        QueueReadable();
    }
    // Text goes out before an error or the end is reported, so what arrived ahead of a break is
    // not lost.
    if (size > 0) {
        return {size, NetError::None};
    }
    if (broken_) {
        return {0, NetError::ConnectionReset};
    }
    return {0, peerClosed_ ? NetError::None : NetError::WouldBlock};
}

// Posts readable through the event loop instead of emitting it, since Receive is often called
// inside a readable slot and would otherwise recurse. At most one signal waits at a time.
void SecureSocket::QueueReadable() {
    if (readableQueued_) {
        return;
    }
    readableQueued_ = true;
    const unsigned ticket = ticket_;
    QMetaObject::invokeMethod(
        this,
        [this, ticket] {
            // Close and FailHandshake raise ticket_, so a signal posted for an earlier connection
            // ends here.
            if (ticket != ticket_) {
                return;
            }
            // Cleared before emitting, so that a Receive in the slot can queue the next one.
            readableQueued_ = false;
            if (established_ && !peerClosed_) {
                Q_EMIT readable();
            }
        },
        Qt::QueuedConnection);
}

// Drops the session and its buffered text but keeps tls_, the names and tlsError_. SSL_free also
// frees both BIOs. Safe to repeat, as ssl_ becomes null.
void SecureSocket::FreeTls() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    established_ = false;
    peerClosed_ = false;
    cleanEnd_ = false;
    broken_ = false;
    plain_.clear();
    plainAt_ = 0;
}

// Also forgets the TLS and tunnel settings, which makes the next connection plain unless they are
// set again. tlsError_ survives until the next TLS Connect.
void SecureSocket::Close() {
    ++ticket_;
    readableQueued_ = false;
    tcp_.Close();
    FreeTls();
    tls_ = false;
    serverName_.clear();
    tunnelRequest_.clear();
    tunnelOpen_ = false;
    tunnelAnswer_.clear();
}

}  // namespace kavo::net
