/*
 * Checks the two HTTP servers that other tests lean on, by talking to them over real sockets on
 * the local host. A script is set for a target first, then a raw request goes out, and both the
 * bytes that come back and the request the server recorded are compared. The proxy case chains the
 * two servers, so one request can be seen as it enters the proxy and as it reaches the origin.
 * Recorded requests pile up for the life of a server, and the counts rely on that.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>

#include "harness/http/HttpProxyServer.h"
#include "harness/http/ScriptedHttpServer.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

// Sends `request` and collects the answer until the server closes the connection.
QByteArray Exchange(std::uint16_t port, const QByteArray& request) {
    QTcpSocket socket;
    QByteArray answer;
    // Runs while done.wait below serves events, so a long answer is gathered piece by piece.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    // The spy is in place before connecting, so an early close is not missed.
    QSignalSpy done(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The socket is still connecting here; Qt holds the bytes back until the connection is up.
    socket.write(request);
    EXPECT_TRUE(done.wait(10000)) << request.constData();
    return answer + socket.readAll();
}

TEST(ScriptedHttpServerTest, RecordsRequestsAndPlaysScripts) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Listen());
    server.On("/a?x=1",
              ServerScript::Head(200, {{"content-length", "6"}}).SendInPieces("abcdef", 2, 10ms));
    // Queued scripts are used up before the standing one: requests one and two get "one" and
    // "two", and each later request gets "rest".
    server.OnNext("/next", {ServerScript::Ok("one"), ServerScript::Ok("two")});
    server.On("/next", ServerScript::Ok("rest"));

    const QByteArray request =
        "GET /a?x=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nUser-Agent: Tovel\r\nX-Empty:\r\n\r\n";
    EXPECT_EQ(Exchange(server.Port(), request),
              "HTTP/1.0 200 OK\r\ncontent-length: 6\r\n\r\nabcdef");
    ASSERT_EQ(server.Requests().size(), 1u);
    const RecordedRequest& got = server.Requests()[0];
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(got.raw, request);
    EXPECT_EQ(got.requestLine, "GET /a?x=1 HTTP/1.0");
    EXPECT_EQ(got.method + '|' + got.target + '|' + got.version, "GET|/a?x=1|HTTP/1.0");
    // Headers keep their order and spelling, and one without a value is kept as an empty string.
    // That differs from a missing header, which has no value at all.
    const HttpHeaders expected{
        {"Host", "127.0.0.1:8080"}, {"User-Agent", "Tovel"}, {"X-Empty", ""}};
    EXPECT_EQ(got.headers, expected);
    EXPECT_EQ(got.Header("user-agent"), "Tovel");
    EXPECT_EQ(got.HeaderCount("HOST"), 1);
    EXPECT_FALSE(got.Header("Authorization").has_value());

    for (const char* body : {"one", "two", "rest", "rest"}) {
        EXPECT_TRUE(Exchange(server.Port(), "GET /next HTTP/1.0\r\n\r\n").endsWith(body)) << body;
    }
    // A target without a script is answered with 404.
    EXPECT_TRUE(Exchange(server.Port(), "GET /other HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 404"));
    EXPECT_EQ(server.RequestsFor("/next").size(), 4u);
}

TEST(ScriptedHttpServerTest, HostileScriptsStopByThemselves) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray start = "HTTP/1.0 200 OK\r\nX-Long: ";
    server.On("/long", ServerScript::Raw(start).RepeatChunk(QByteArray(1024, 'a'), 3000));
    // The limit counts the whole answer, status line and headers included, so 100 bytes arrive in
    // all and not 100 bytes of body.
    server.On("/cut", ServerScript::Ok(QByteArray(500, 'b')).CloseAfter(100));
    EXPECT_EQ(Exchange(server.Port(), "GET /long HTTP/1.0\r\n\r\n").size(),
              start.size() + 3000 * 1024);
    EXPECT_EQ(Exchange(server.Port(), "GET /cut HTTP/1.0\r\n\r\n").size(), 100);

    // A silent answer lasts until the server stops.
    server.On("/silent", ServerScript::Silent());
    // Exchange would wait here for a close that does not come by itself, so the socket is driven
    // by hand.
    QTcpSocket socket;
    QSignalSpy done(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, server.Port());
    socket.write("GET /silent HTTP/1.0\r\n\r\n");
    // The third request of this server, after /long and /cut; stopping before it is recorded would
    // prove nothing about a silent answer.
    ASSERT_TRUE(server.WaitForRequests(3));
    EXPECT_EQ(server.OpenConnections(), 1);
    server.Stop();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(socket.bytesAvailable(), 0);
}

TEST(HttpProxyServerTest, ForwardsToTheOriginOrAnswersItself) {
    ScriptedHttpServer origin;
    HttpProxyServer proxy;
    ASSERT_TRUE(origin.Listen());
    ASSERT_TRUE(proxy.Listen());
    origin.On("/page?q=1", ServerScript::Ok("from origin"));
    // Scripts on the proxy are matched by the absolute address, and this one is answered without
    // contacting port 9.
    const QByteArray scripted = "http://127.0.0.1:9/scripted";
    proxy.On(scripted, ServerScript::Response(407, {{"Proxy-Authenticate", "Basic"}}, {}));

    const QByteArray absolute = QByteArray::fromStdString(origin.Url("/page?q=1"));
    const QByteArray answer = Exchange(
        proxy.Port(), "GET " + absolute + " HTTP/1.0\r\nHost: " + origin.HostAndPort() +
                          "\r\nProxy-Authorization: Basic dTpw\r\nPragma: no-cache\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(answer.endsWith("from origin")) << answer.constData();
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, absolute);
    EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "Basic dTpw");
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_EQ(origin.Requests()[0].requestLine, "GET /page?q=1 HTTP/1.0");
    EXPECT_EQ(origin.Requests()[0].HeaderCount("Proxy-Authorization"), 0);
    EXPECT_EQ(origin.Requests()[0].Header("Pragma"), "no-cache");

    EXPECT_TRUE(Exchange(proxy.Port(), "GET " + scripted + " HTTP/1.0\r\n\r\n")
                    .startsWith("HTTP/1.0 407 "));
    // Nothing listens on this port, so the connection is refused and the proxy reports 502, as it
    // does for a host outside the test.
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(UnusedPort()) + "/";
    for (const QByteArray& target : {QByteArray("http://example.com/"), refused}) {
        EXPECT_TRUE(Exchange(proxy.Port(), "GET " + target + " HTTP/1.0\r\n\r\n")
                        .startsWith("HTTP/1.0 502 "))
            << target.constData();
    }
    // Still the one request from the start: neither the 407 nor the 502 answers touched the
    // origin.
    EXPECT_EQ(origin.Requests().size(), 1u);
}

}  // namespace
}  // namespace kavo::test
