/*
 * Drives SecureSocket against local servers through a Client that reacts to signals: connected
 * sends the request, readable takes one chunk, and closed drains what is left. Tests start a
 * connection, spin the event loop through the spies and then inspect what the Client recorded.
 * With TLS on, a refused certificate or a peer that does not speak TLS arrives as TlsFailed
 * through connected, before any request has gone out. Without SetTls the same object carries plain
 * HTTP.
 */
#include "platform/net/SecureSocket.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "harness/http/ScriptedHttpServer.h"
#include "harness/tls/ScriptedHttpsServer.h"
#include "harness/tls/TestCertificates.h"

namespace kavo::net {
namespace {

using namespace std::chrono_literals;
using test::ServerScript;
using test::TestCertificate;

constexpr Ipv4Address kLoopback{0x7F000001};
const QByteArray kRequest = "GET /page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// The made-up authority every test server certificate here is signed by, trusted once.
const TestCertificate& Authority() {
    // The static makes and trusts the authority on first use, and its address stays valid for
    // every later certificate that is signed with it.
    static const TestCertificate authority = [] {
        TestCertificate made = test::MakeTestAuthority();
        test::TrustForTests(made);
        return made;
    }();
    return authority;
}

// Sends the request once connected, takes `chunk` bytes at each `readable` and drains the rest
// at the close, as the fetch connection does.
struct Client {
    // The spies are members, so they connect before these handlers do. A spy's wait still returns
    // only after the whole emission, so connectError and closeError are set by the time a test
    // reads them.
    explicit Client(std::size_t chunkSize = 20479) : chunk(chunkSize) {
        QObject::connect(&socket, &SecureSocket::connected, &socket, [this](NetError error) {
            connectError = error;
            if (error == NetError::None) {
                const IoResult sent = socket.Send(kRequest.constData(), kRequest.size());
                // The request has to fit into one Send, as a remainder is not sent again.
                EXPECT_EQ(sent.size, static_cast<std::size_t>(kRequest.size()));
            }
        });
        QObject::connect(&socket, &SecureSocket::readable, &socket, [this] { Take(); });
        QObject::connect(&socket, &SecureSocket::closed, &socket, [this](NetError error) {
            closeError = error;
            // One Take may leave data behind, and no further readable is counted on after the
            // close, so this repeats until a receive yields nothing.
            while (Take() > 0) {
            }
        });
    }

    std::size_t Take() {
        std::string buffer(chunk, '\0');
        const IoResult got = socket.Receive(buffer.data(), buffer.size());
        // The buffer is always a full chunk long; only the first got.size bytes are data.
        received.append(buffer.data(), static_cast<qsizetype>(got.size));
        return got.size;
    }

    bool Start(std::uint16_t port, const std::string& serverName = "127.0.0.1") {
        if (!socket.Create()) {
            return false;
        }
        // The name is set between Create and Connect, and is what the server's certificate has to
        // match.
        socket.SetTls(serverName);
        // None only means that the attempt has begun; its outcome arrives through connected.
        return socket.Connect(kLoopback, port) == NetError::None;
    }

    // Until the connection failed or closed.
    bool WaitForEnd() {
        // When a failed connection emits no closed, the wait runs its full ten seconds before
        // connectError is looked at.
        return closedSpy.wait(10000) || (connectError && *connectError != NetError::None);
    }

    std::size_t chunk;
    // Must stay above the spies, whose initialisers take its address and connect to it.
    SecureSocket socket;
    QSignalSpy closedSpy{&socket, &SecureSocket::closed};
    QSignalSpy connectedSpy{&socket, &SecureSocket::connected};
    std::optional<NetError> connectError;
    std::optional<NetError> closeError;
    QByteArray received;
};

TEST(SecureSocketTest, CarriesARequestAndAPageLargerThanOneRecordInSmallReceives) {
    test::ScriptedHttpsServer server(test::MakeServerCertificate(&Authority()));
    ASSERT_TRUE(server.Listen());
    // 204800 bytes need at least 13 TLS records of up to 16384 bytes each, and at least 205
    // receives of 1000 bytes.
    const QByteArray body(200 * 1024, 'x');
    server.On("/page", ServerScript::Ok(body));
    Client client(1000);  // far below a record: the rest waits inside the socket
    ASSERT_TRUE(client.Start(server.Port()));
    ASSERT_TRUE(client.WaitForEnd());
    EXPECT_EQ(client.connectError, NetError::None);
    EXPECT_EQ(client.closeError, NetError::None);
    EXPECT_TRUE(client.received.endsWith(body));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].requestLine, "GET /page HTTP/1.0");
}

TEST(SecureSocketTest, RefusesCertificatesThatDoNotProveTheServer) {
    test::ServerCertificateOptions expired;
    // The validity ran from 48 to 24 hours ago, so only the date is wrong.
    expired.notBefore = -std::chrono::hours(48);
    expired.notAfter = -std::chrono::hours(24);
    test::ServerCertificateOptions otherHost;
    otherHost.names = {"DNS:other.example.jp", "IP:10.1.2.3"};
    struct Case {
        const char* name;
        TestCertificate certificate;
        std::string serverName;
        const char* reason;
    };
    const Case cases[] = {
        {"expired", test::MakeServerCertificate(&Authority(), expired), "127.0.0.1",
         "certificate has expired"},
        {"self-signed", test::MakeServerCertificate(nullptr), "127.0.0.1", "self-signed"},
        {"another address", test::MakeServerCertificate(&Authority(), otherHost), "127.0.0.1",
         "IP address mismatch"},
        {"another host name", test::MakeServerCertificate(&Authority(), otherHost), "localhost",
         "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedHttpsServer server(c.certificate);
        ASSERT_TRUE(server.Listen());
        server.On("/page", ServerScript::Ok("secret"));
        Client client;
        ASSERT_TRUE(client.Start(server.Port(), c.serverName));
        ASSERT_TRUE(client.connectedSpy.wait(10000));
        EXPECT_EQ(client.connectError, NetError::TlsFailed);
        // Only a fragment is matched, which leaves the wording around it free to vary.
        EXPECT_NE(client.socket.TlsError().find(c.reason), std::string::npos)
            << client.socket.TlsError();
        EXPECT_FALSE(client.socket.IsOpen());
        // The handshake must fail before the request leaves, so the server has nothing on record.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(SecureSocketTest, FailsOnServersThatDoNotSpeakTls) {
    // A plain HTTP server answers the greeting with an error page; another takes it and hangs
    // up.
    auto serve = [](QTcpServer& server, QByteArray answer) {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
            QTcpSocket* peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, answer] {
                // Reading the greeting first matters: closing a socket with unread input can send
                // a reset, and the client would then see a different failure.
                peer->readAll();
                peer->write(answer);
                peer->disconnectFromHost();
            });
        });
        // Port 0 lets the system pick a free port, which the test reads back through serverPort.
        return server.listen(QHostAddress::LocalHost, 0);
    };
    QTcpServer plain;
    QTcpServer hangUp;
    ASSERT_TRUE(serve(plain, "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(serve(hangUp, {}));
    for (const std::uint16_t port : {plain.serverPort(), hangUp.serverPort()}) {
        Client client;
        ASSERT_TRUE(client.Start(port));
        ASSERT_TRUE(client.connectedSpy.wait(10000));
        EXPECT_EQ(client.connectError, NetError::TlsFailed);
        EXPECT_FALSE(client.socket.TlsError().empty());
        // The plain HTTP error page must not be handed to the owner as if it were decrypted data.
        EXPECT_TRUE(client.received.isEmpty());
    }
}

TEST(SecureSocketTest, WithoutTlsIsThePlainSocket) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.Listen());
    server.On("/page", ServerScript::Ok("plain page"));
    Client client;
    // Client::Start would call SetTls, so the socket is created and connected by hand here.
    ASSERT_TRUE(client.socket.Create());
    ASSERT_EQ(client.socket.Connect(kLoopback, server.Port()), NetError::None);
    ASSERT_TRUE(client.closedSpy.wait(10000));
    EXPECT_FALSE(client.socket.IsTls());
    EXPECT_TRUE(client.received.endsWith("plain page"));
}

}  // namespace
}  // namespace kavo::net
