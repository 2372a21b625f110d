#include "platform/net/TcpSocket.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::net {
namespace {

using namespace std::chrono_literals;
using test::ScriptedHttpServer;
using test::ServerScript;

constexpr Ipv4Address kLoopback{0x7F000001};
const QByteArray kRequest = "GET /page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// Plays the part of the fetch connection: sends the request once connected, receives in
// chunks of `chunk` bytes at each `readable`, and notes how the connection ended.
struct Client {
    explicit Client(std::size_t chunkSize = 20479) : chunk(chunkSize) {
        QObject::connect(&socket, &TcpSocket::connected, &socket, [this](NetError error) {
            connectError = error;
            if (error == NetError::None) {
                const IoResult sent = socket.Send(kRequest.constData(), kRequest.size());
                EXPECT_EQ(sent.size, static_cast<std::size_t>(kRequest.size()));
            }
        });
        QObject::connect(&socket, &TcpSocket::readable, &socket, [this] {
            ++readableCount;
            Take();
        });
        QObject::connect(&socket, &TcpSocket::closed, &socket, [this](NetError error) {
            closeError = error;
            // What is left after the close notification, as the connection drains it.
            while (Take() > 0) {
            }
        });
    }

    std::size_t Take() {
        std::string buffer(chunk, '\0');
        const IoResult got = socket.Receive(buffer.data(), buffer.size());
        if (got.error != NetError::None && got.error != NetError::WouldBlock) {
            receiveError = got.error;
        }
        received.append(buffer.data(), static_cast<qsizetype>(got.size));
        return got.size;
    }

    bool Start(std::uint16_t port) {
        return socket.Create() && socket.Connect(kLoopback, port) == NetError::None;
    }

    std::size_t chunk;
    TcpSocket socket;
    QSignalSpy closedSpy{&socket, &TcpSocket::closed};
    QSignalSpy connectedSpy{&socket, &TcpSocket::connected};
    std::optional<NetError> connectError;
    std::optional<NetError> closeError;
    std::optional<NetError> receiveError;
    QByteArray received;
    int readableCount = 0;
};

class TcpSocketTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.Listen()); }
    ScriptedHttpServer server;
};

TEST_F(TcpSocketTest, SendsTheRequestAndReceivesPiecesUntilTheOrderlyClose) {
    const QByteArray body(5000, 'x');
    server.On("/page", ServerScript::Head(200, {}).SendInPieces(body, 1000, 20ms));
    Client client(700);  // smaller than a piece: one readable is drained in several receives
    ASSERT_TRUE(client.Start(server.Port()));
    ASSERT_TRUE(client.closedSpy.wait(10000));
    EXPECT_EQ(client.connectError, NetError::None);
    EXPECT_EQ(client.closeError, NetError::None);
    EXPECT_FALSE(client.receiveError.has_value());
    EXPECT_TRUE(client.received.endsWith("\r\n\r\n" + body));
    EXPECT_GE(client.readableCount, 5);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].raw, kRequest);
    EXPECT_EQ(client.socket.state(), TcpSocket::State::Finished);
    // After the close, receiving only says the stream has ended.
    char byte;
    const IoResult after = client.socket.Receive(&byte, 1);
    EXPECT_EQ(after.size, 0u);
    EXPECT_EQ(after.error, NetError::None);
}

TEST_F(TcpSocketTest, DataUnreadAtTheCloseIsStillDeliveredBeforeClosed) {
    const QByteArray body(300000, 'y');  // more than one socket buffer
    server.On("/page", ServerScript::Ok(body));
    Client client;
    ASSERT_TRUE(client.Start(server.Port()));
    ASSERT_TRUE(client.closedSpy.wait(10000));
    EXPECT_EQ(client.closeError, NetError::None);
    EXPECT_TRUE(client.received.endsWith(body));
}

TEST_F(TcpSocketTest, AResetAfterSomeBytesIsReportedAsAReset) {
    server.On("/page", ServerScript::Ok(QByteArray(1000, 'z')).ResetAfter(60));
    Client client;
    ASSERT_TRUE(client.Start(server.Port()));
    ASSERT_TRUE(client.closedSpy.wait(10000));
    EXPECT_EQ(client.received.size(), 60);
    // The bytes before the reset are all offered first; the reset is the close's error.
    EXPECT_EQ(client.closeError, NetError::ConnectionReset);
    EXPECT_FALSE(client.receiveError.has_value());
}

TEST_F(TcpSocketTest, ARefusedConnectArrivesAsAConnectedError) {
    Client client;
    ASSERT_TRUE(client.Start(test::UnusedPort()));
    ASSERT_TRUE(client.connectedSpy.wait(10000));
    EXPECT_EQ(client.connectError, NetError::ConnectionRefused);
    EXPECT_EQ(client.socket.state(), TcpSocket::State::Finished);
    EXPECT_EQ(client.closedSpy.count(), 0);
}

TEST_F(TcpSocketTest, AConnectFailureKnownAtOnceAlsoArrivesFromTheEventLoop) {
    // Linux refuses a connect to the broadcast address inside the call (network unreachable).
    Client client;
    ASSERT_TRUE(client.socket.Create());
    const NetError immediate = client.socket.Connect(Ipv4Address{0xFFFFFFFF}, 1);
    if (immediate != NetError::None) {
        GTEST_SKIP() << "this system fails the connect with " << ErrorName(immediate);
    }
    EXPECT_EQ(client.connectedSpy.count(), 0);
    ASSERT_TRUE(client.connectedSpy.wait(10000));
    EXPECT_NE(client.connectError, NetError::None);
}

TEST_F(TcpSocketTest, ReadableWaitsForTheOwnerToReceive) {
    // The socket holds no buffer: until the owner receives, nothing more is signalled and the
    // data stays with the system.
    server.On("/page", ServerScript::Ok("hello").HangAtEnd());
    TcpSocket socket;
    QObject::connect(&socket, &TcpSocket::connected, &socket, [&] {
        EXPECT_EQ(socket.Send(kRequest.constData(), kRequest.size()).error, NetError::None);
    });
    QSignalSpy readable(&socket, &TcpSocket::readable);
    ASSERT_TRUE(socket.Create());
    ASSERT_EQ(socket.Connect(kLoopback, server.Port()), NetError::None);
    ASSERT_TRUE(readable.wait(10000));
    EXPECT_FALSE(readable.wait(100));
    EXPECT_EQ(readable.count(), 1);
    char buffer[4];
    const IoResult got = socket.Receive(buffer, sizeof buffer);
    EXPECT_EQ(got.size, 4u);
    ASSERT_TRUE(readable.wait(10000));  // re-armed: the rest is offered again
}

TEST_F(TcpSocketTest, CallsThatDoNotFitTheStateFail) {
    TcpSocket socket;
    char byte = 'a';
    EXPECT_EQ(socket.Send(&byte, 1).error, NetError::NotOpen);
    EXPECT_EQ(socket.Receive(&byte, 1).error, NetError::NotOpen);
    EXPECT_EQ(socket.Connect(kLoopback, server.Port()), NetError::NotOpen);
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(socket.Send(&byte, 1).error, NetError::InvalidState);
    ASSERT_EQ(socket.Connect(kLoopback, server.Port()), NetError::None);
    EXPECT_EQ(socket.Connect(kLoopback, server.Port()), NetError::InvalidState);
}

TEST_F(TcpSocketTest, CloseSilencesTheSocketAndCreateMakesItReusable) {
    server.On("/page", ServerScript::Ok("first"));
    Client client;
    // Failed connects whose notification is still to come must not reach the next socket.
    ASSERT_TRUE(client.Start(test::UnusedPort()));
    ASSERT_TRUE(client.socket.Create());
    IgnoreFailure(client.socket.Connect(Ipv4Address{0xFFFFFFFF}, 1),
                  "it fails now or later; the next connection's notices show it never leaks");
    client.socket.Close();
    ASSERT_TRUE(client.Start(server.Port()));
    ASSERT_TRUE(client.closedSpy.wait(10000));
    EXPECT_EQ(client.connectedSpy.count(), 1);
    EXPECT_EQ(client.connectError, NetError::None);
    EXPECT_TRUE(client.received.endsWith("first"));
}

// One socket object carries connection after connection, each read to its close, as a fetch
// connection does for every check.
TEST_F(TcpSocketTest, OneSocketCarriesOneConnectionAfterAnother) {
    server.On("/page", ServerScript::Ok(QByteArray(70000, 'r') + "end"));
    Client client(4096);
    for (int round = 1; round <= 3; ++round) {
        client.received.clear();
        ASSERT_TRUE(client.Start(server.Port())) << round;
        ASSERT_TRUE(client.closedSpy.wait(10000)) << round;
        EXPECT_EQ(client.connectedSpy.count(), round);
        EXPECT_EQ(client.closeError, NetError::None) << round;
        EXPECT_TRUE(client.received.endsWith(QByteArray(70000, 'r') + "end")) << round;
    }
    EXPECT_FALSE(client.receiveError.has_value());
}

// The owner destroys the socket inside each kind of notification.
TEST_F(TcpSocketTest, OwnerMayDeleteTheSocketInsideANotification) {
    server.On("/page", ServerScript::Ok(QByteArray(100000, 'q')));
    enum Where { InConnected, InReadable, InClosed, InRefused };
    for (Where where : {InConnected, InReadable, InClosed, InRefused}) {
        QPointer<TcpSocket> socket = new TcpSocket;
        QSignalSpy destroyed(socket.data(), &QObject::destroyed);
        QObject::connect(socket, &TcpSocket::connected, socket, [&](NetError error) {
            if (where == InConnected || where == InRefused) {
                delete socket.data();
                return;
            }
            ASSERT_EQ(error, NetError::None);
            EXPECT_EQ(socket->Send(kRequest.constData(), kRequest.size()).error, NetError::None);
        });
        QObject::connect(socket, &TcpSocket::readable, socket, [&] {
            if (where == InReadable) {
                delete socket.data();
                return;
            }
            char buffer[4096];
            EXPECT_EQ(socket->Receive(buffer, sizeof buffer).error, NetError::None);
        });
        QObject::connect(socket, &TcpSocket::closed, socket, [&] { delete socket.data(); });
        ASSERT_TRUE(socket->Create());
        const auto port = where == InRefused ? test::UnusedPort() : server.Port();
        ASSERT_EQ(socket->Connect(kLoopback, port), NetError::None);
        ASSERT_TRUE(destroyed.wait(10000)) << where;
        // Whatever was still queued for the dead socket must come to nothing.
        test::ServeEventsFor(20);
        EXPECT_TRUE(socket.isNull());
    }
}

}  // namespace
}  // namespace kavo::net
