#include "server/engine/FetchConnection.h"

#include <gtest/gtest.h>

#include <QTest>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

#include "harness/http/HttpProxyServer.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/text/AnsiText.h"

namespace kavo::engine {

// Outcomes by number in failure messages.
void PrintTo(FetchOutcome outcome, std::ostream* out) {
    *out << "FetchOutcome " << static_cast<int>(outcome);
}

namespace {

using namespace std::chrono_literals;
using test::HttpProxyServer;
using test::ScriptedHttpServer;
using test::ServerScript;

constexpr int kWaitMs = 10000;

struct Result {
    enum class Kind { Finished, Fetched, Redirected } kind;
    std::int32_t index = 0;
    FetchOutcome outcome = FetchOutcome::ResolveFailed;
    std::string headerText, body;  // Fetched
    std::string url;               // Redirected
    bool permanent = false;
};

// Records every callback; `then` runs inside the callback (to close, restart or destroy).
class RecordingOwner : public FetchOwner {
  public:
    std::vector<Result> results;
    std::function<void()> then;

    void OnFinished(std::int32_t index, FetchOutcome outcome) override {
        results.push_back({Result::Kind::Finished, index, outcome, {}, {}, {}, false});
        Then();
    }
    void OnFetched(std::int32_t index, const std::string& headerText,
                   const std::string& body) override {
        results.push_back({Result::Kind::Fetched, index, {}, headerText, body, {}, false});
        Then();
    }
    void OnRedirected(std::int32_t index, const std::string& newUrl, bool permanent) override {
        results.push_back({Result::Kind::Redirected, index, {}, {}, {}, newUrl, permanent});
        Then();
    }

    [[nodiscard]] bool Wait(std::size_t count = 1) {
        return QTest::qWaitFor([&] { return results.size() >= count; }, kWaitMs);
    }

  private:
    void Then() {
        if (then) {
            then();
        }
    }
};

class FetchConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listen());
        AddressCache::Instance().Clear();
    }

    // Runs one request to its callback. The connection's socket is closed by then, which the
    // server sees: waiting for that shows no second request or callback is on its way.
    Result Run(const std::string& url, CheckState& state, bool checkMode = true) {
        owner_.results.clear();
        const bool started =
            checkMode ? connection_.BeginCheck(url, state) : connection_.BeginInfo(url, state);
        EXPECT_TRUE(started) << url;
        if (!started) {
            return {};
        }
        EXPECT_TRUE(owner_.Wait()) << url;
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_.OpenConnections() == 0; }, kWaitMs));
        EXPECT_EQ(owner_.results.size(), 1u) << url;
        EXPECT_FALSE(connection_.IsBusy());
        return owner_.results.empty() ? Result{} : owner_.results.front();
    }

    ScriptedHttpServer server_;
    RecordingOwner owner_;
    FetchConnection connection_{owner_, 3};
};

TEST_F(FetchConnectionTest, SendsTheRequestAsBuilt) {
    server_.SetFallback(ServerScript::Ok("hello"));
    CheckState state;
    state.checkMethods = kCheckModifiedSince | kCheckContentLength;
    Run(server_.Url("/dir/page.cgi?a=1&b=2#section"), state);
    ASSERT_EQ(server_.Requests().size(), 1u);
    // The whole request, byte for byte; the fragment stays with the client.
    EXPECT_EQ(server_.Requests()[0].raw.toStdString(),
              "GET /dir/page.cgi?a=1&b=2 HTTP/1.0\r\nHost: " + server_.HostAndPort().toStdString() +
                  "\r\nAccept: */*\r\nUser-Agent: Tovel\r\nConnection: close\r\n\r\n");

    const struct {
        const char* name;
        std::string url;
        std::string user, password;  // the item's credentials; empty: none set
        CalendarTime lastModified, lastOpened;
        bool checkMode;
        std::optional<QByteArray> authorization, ifModifiedSince;
    } cases[] = {
        {"item credentials",
         server_.Url("/a"),
         "user",
         "pass",
         {},
         {},
         true,
         "Basic " + QByteArray("user:pass").toBase64(),
         std::nullopt},
        {"credentials in the URL win",
         "http://url%20user:secret@127.0.0.1:" + std::to_string(server_.Port()) + "/a",
         "item",
         "itempass",
         {},
         {},
         true,
         "Basic " + QByteArray("url user:secret").toBase64(),
         std::nullopt},
        {"since last modified",
         server_.Url("/a"),
         "",
         "",
         {1994, 11, 6, 8, 49, 37},
         {1994, 11, 5, 0, 0, 0},
         true,
         std::nullopt,
         "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"since last opened, the later",
         server_.Url("/a"),
         "",
         "",
         {1994, 11, 5, 0, 0, 0},
         {2004, 2, 29, 23, 59, 59},
         true,
         std::nullopt,
         "Sun, 29 Feb 2004 23:59:59 GMT"},
        {"information fetch is never conditional",
         server_.Url("/a"),
         "",
         "",
         {1994, 11, 6, 8, 49, 37},
         {},
         false,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t before = server_.Requests().size();
        connection_.Close();
        if (!c.user.empty()) {
            connection_.SetCredentials(c.user, c.password);
        }
        CheckState dated;
        dated.checkMethods = kCheckModifiedSince;
        dated.lastModified = c.lastModified;
        dated.lastOpened = c.lastOpened;
        Run(c.url, dated, c.checkMode);
        ASSERT_EQ(server_.Requests().size(), before + 1) << c.name;
        const test::RecordedRequest& got = server_.Requests().back();
        EXPECT_EQ(got.requestLine, "GET /a HTTP/1.0") << c.name;
        EXPECT_EQ(got.Header("Authorization"), c.authorization) << c.name;
        EXPECT_EQ(got.Header("If-Modified-Since"), c.ifModifiedSince) << c.name;
        EXPECT_FALSE(got.Header("Pragma").has_value()) << c.name;
    }

    // Close clears the credentials: the next request goes without them.
    connection_.Close();
    Run(server_.Url("/a"), state);
    EXPECT_FALSE(server_.Requests().back().Header("Authorization").has_value());
}

TEST_F(FetchConnectionTest, ThroughAProxy) {
    HttpProxyServer proxy;
    ASSERT_TRUE(proxy.Listen());
    server_.On("/via", ServerScript::Ok("proxied"));
    proxy.On("http://localhost/port80", ServerScript::Ok("from the proxy"));
    const struct {
        const char* name;
        std::string url;
        std::string proxyUser, proxyPassword;
        QByteArray target, host;
        std::optional<QByteArray> proxyAuthorization;
    } cases[] = {
        {"forwarded to the origin", server_.Url("/via#frag"), "", "",
         QByteArray("http://") + server_.HostAndPort() + "/via", server_.HostAndPort(),
         std::nullopt},
        {"port 80 is left out, proxy credentials", "http://someone:pw@localhost:80/port80", "proxy",
         "word", "http://localhost/port80", "localhost",
         "Basic " + QByteArray("proxy:word").toBase64()},
        {"a proxy password alone is sent too", "http://localhost/port80", "", "word",
         "http://localhost/port80", "localhost", "Basic " + QByteArray(":word").toBase64()},
    };
    for (const auto& c : cases) {
        const std::size_t before = proxy.Requests().size();
        connection_.Close();
        connection_.SetProxy("127.0.0.1", proxy.Port(), c.proxyUser, c.proxyPassword);
        CheckState state;
        state.checkMethods = kCheckDigest;
        const Result result = Run(c.url, state);
        EXPECT_EQ(result.outcome, FetchOutcome::Changed) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.OpenConnections() == 0; }, kWaitMs));
        ASSERT_EQ(proxy.Requests().size(), before + 1) << c.name;
        const test::RecordedRequest& got = proxy.Requests().back();
        // No user information or fragment in the target.
        EXPECT_EQ(got.requestLine, "GET " + c.target + " HTTP/1.0") << c.name;
        EXPECT_EQ(got.Header("Host"), c.host) << c.name;
        EXPECT_EQ(got.Header("Pragma"), "no-cache") << c.name;
        EXPECT_EQ(got.Header("Cache-Control"), "no-cache") << c.name;
        EXPECT_EQ(got.Header("Proxy-Authorization"), c.proxyAuthorization) << c.name;
    }
    ASSERT_EQ(server_.RequestsFor("/via").size(), 1u);
    EXPECT_EQ(proxy.Forwarded().size(), 1u);
    // The proxy address went into the cache under the proxy's name.
    EXPECT_EQ(AddressCache::Instance().Find("127.0.0.1"), net::Ipv4Address{0x7F000001});
}

TEST_F(FetchConnectionTest, CheckOutcomes) {
    const QByteArray page = "<html><body>a page</body></html>";
    const QByteArray length = QByteArray::number(page.size());
    const struct {
        const char* name;
        ServerScript script;
        std::uint16_t methods;
        std::int32_t storedSize;
        FetchOutcome outcome;
        std::int32_t sizeAfter;
        bool digestRefreshed;
    } cases[] = {
        {"304 without reading on", ServerScript::Head(304, {}).HangAtEnd(), kCheckModifiedSince, 5,
         FetchOutcome::Unchanged, 5, false},
        {"404", ServerScript::Response(404, {}, "missing"), kCheckDigest, 5,
         FetchOutcome::BadResponse, 5, false},
        {"500", ServerScript::Response(500, {}, ""), kCheckDigest, 5, FetchOutcome::BadResponse, 5,
         false},
        {"status line that does not parse", ServerScript::Raw("garbage\r\n\r\n"), kCheckDigest, 5,
         FetchOutcome::BadResponse, 5, false},
        {"301 without Location", ServerScript::Redirect(301, std::nullopt), kCheckDigest, 5,
         FetchOutcome::BadResponse, 5, false},
        {"content-length in lower case decides at the headers",
         ServerScript::Head(200, {{"content-length", "99"}}).HangAtEnd(), kCheckContentLength, 5,
         FetchOutcome::Changed, 99, false},
        {"CONTENT-LENGTH equal to the stored size",
         ServerScript::Head(200, {{"CONTENT-LENGTH", "5"}}).HangAtEnd(), kCheckContentLength, 5,
         FetchOutcome::Unchanged, 5, false},
        {"Last-Modified before the last visit",
         ServerScript::Head(200, {{"last-modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}).HangAtEnd(),
         kCheckModifiedSince, 5, FetchOutcome::Unchanged, 5, false},
        {"first size check reads the whole page",
         ServerScript::Head(200, {{"Content-Length", length}}).SendInPieces(page, 7, 5ms),
         kCheckContentLength | kCheckDigest, -1, FetchOutcome::Changed,
         static_cast<std::int32_t>(page.size()), true},
        {"no length: the page ends at the close",
         ServerScript::Head(200, {}).SendInPieces(page, 10, 5ms), kCheckDigest, -1,
         FetchOutcome::Changed, static_cast<std::int32_t>(page.size()), true},
        {"no length, no method set", ServerScript::Head(200, {}).Then(page), 0, 5,
         FetchOutcome::Unchanged, static_cast<std::int32_t>(page.size()), true},
        {"body shorter than its length, then a close",
         ServerScript::Head(200, {{"Content-Length", "1000"}}).Then(page), kCheckDigest, 5,
         FetchOutcome::ReceiveFailed, 1000, false},
        {"length beyond 31 bits, short body, close",
         ServerScript::Head(200, {{"Content-Length", "4294967296"}}).Then(page), kCheckDigest, 5,
         FetchOutcome::ReceiveFailed, 5, false},
        {"length beyond 64 bits, short body, close",
         ServerScript::Head(200, {{"Content-Length", "184467440737095516160"}}).Then(page),
         kCheckDigest, 5, FetchOutcome::ReceiveFailed, 5, false},
        {"status code beyond int", ServerScript::Raw("HTTP/1.0 4294967496 OK\r\n\r\n" + page),
         kCheckDigest, 5, FetchOutcome::BadResponse, 5, false},
        {"reset in the middle of a body without length",
         ServerScript::Head(200, {}).Then(page).ResetAtEnd(), kCheckDigest, 5,
         FetchOutcome::ReceiveFailed, 5, false},
        {"reset in the middle of the headers",
         ServerScript::Raw("HTTP/1.0 200 OK\r\nContent-Le").ResetAtEnd(), kCheckDigest, 5,
         FetchOutcome::ReceiveFailed, 5, false},
        {"close before the end of the headers", ServerScript::Raw("HTTP/1.0 200 OK\r\n"),
         kCheckDigest, 5, FetchOutcome::ReceiveFailed, 5, false},
        {"close without an answer", ServerScript::Raw(""), kCheckDigest, 5,
         FetchOutcome::ReceiveFailed, 5, false},
        {"line ends of LF alone, lines without a colon",
         ServerScript::Raw("HTTP/1.0 200 OK\nno colon here\ncontent-length:  " + length + "\n\n" +
                           page),
         kCheckContentLength, 5, FetchOutcome::Changed, static_cast<std::int32_t>(page.size()),
         false},
    };
    for (const auto& c : cases) {
        server_.On("/page", c.script);
        CheckState state;
        state.checkMethods = c.methods;
        state.size = c.storedSize;
        state.lastOpened = {2000, 1, 1, 0, 0, 0};
        const Result result = Run(server_.Url("/page"), state);
        EXPECT_EQ(result.kind, Result::Kind::Finished) << c.name;
        EXPECT_EQ(result.index, 3) << c.name;
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(state.size, c.sizeAfter) << c.name;
        EXPECT_EQ(state.digest, c.digestRefreshed ? Digest(page.toStdString()) : Md5Digest{})
            << c.name;
    }
}

TEST_F(FetchConnectionTest, MetaTagEndsTheCheckEarly) {
    const QByteArray head = "<html><head><META NAME=\"WWWC\" CONTENT=\"2004/01/01 10:00\">";
    server_.On("/meta", ServerScript::Head(200, {}).Then(head).HangAtEnd());
    CheckState state;
    state.checkMethods = kCheckMetaTag | kCheckDigest;
    state.metaText = "2003/12/3110:00";
    EXPECT_EQ(Run(server_.Url("/meta"), state).outcome, FetchOutcome::Changed);
    EXPECT_EQ(state.metaText, "2004/01/0110:00");
    EXPECT_EQ(Run(server_.Url("/meta"), state).outcome, FetchOutcome::Unchanged);

    // A body up to its first NUL byte; the rest of that piece still counts as received.
    server_.On("/nul", ServerScript::Ok(QByteArray("abc\0def", 7)));
    CheckState nul;
    nul.checkMethods = kCheckDigest;
    EXPECT_EQ(Run(server_.Url("/nul"), nul).outcome, FetchOutcome::Changed);
    EXPECT_EQ(nul.digest, Digest("abc"));
    EXPECT_EQ(nul.size, 3);
}

TEST_F(FetchConnectionTest, Redirects) {
    const std::string base = server_.Url("/dir/page.html");
    const struct {
        const char* name;
        int status;
        QByteArray location;
        std::string url;
        bool permanent;
    } cases[] = {
        {"301 absolute", 301, "http://example.jp/moved", "http://example.jp/moved", true},
        {"302 bare path", 302, "/other/place?x=1", server_.Url("/other/place?x=1"), false},
        {"307 relative", 307, "../up.html", server_.Url("/up.html"), false},
        {"http:// after some text", 302, "see http://example.jp/x", "http://example.jp/x", false},
    };
    for (const bool checkMode : {true, false}) {
        for (const auto& c : cases) {
            server_.On("/dir/page.html", ServerScript::Redirect(c.status, c.location).HangAtEnd());
            CheckState state;
            const Result result = Run(base, state, checkMode);
            EXPECT_EQ(result.kind, Result::Kind::Redirected) << c.name;
            EXPECT_EQ(result.url, c.url) << c.name;
            EXPECT_EQ(result.permanent, c.permanent) << c.name;
        }
    }

    // The owner follows from inside the callback.
    server_.On("/from", ServerScript::Redirect(302, "/to"));
    server_.On("/to", ServerScript::Ok("arrived"));
    CheckState state;
    state.checkMethods = kCheckDigest;
    owner_.results.clear();
    owner_.then = [&] {
        if (owner_.results.back().kind == Result::Kind::Redirected) {
            connection_.Close();
            EXPECT_TRUE(connection_.BeginCheck(owner_.results.back().url, state));
        }
    };
    ASSERT_TRUE(connection_.BeginCheck(server_.Url("/from"), state));
    ASSERT_TRUE(owner_.Wait(2));
    EXPECT_EQ(owner_.results[1].outcome, FetchOutcome::Changed);
    EXPECT_EQ(state.digest, Digest("arrived"));
}

TEST_F(FetchConnectionTest, InformationFetch) {
    const std::string sjis =
        text::FromUtf8("<html><META NAME=WWWC CONTENT=\"第 2 版\"><b>新着</b>情報</html>");
    server_.On("/info",
               ServerScript::Head(200, {{"Content-Type", "text/html"},
                                        {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}})
                   .SendInPieces(QByteArray::fromStdString(sjis), 9, 2ms));
    CheckState state;
    state.checkMethods = kCheckModifiedSince;  // would decide at the headers in a check
    state.lastOpened = {2000, 1, 1, 0, 0, 0};
    state.filterFlags = 17 | kFilterGlobal;
    state.filterPattern = "<.+?>";
    const Result result = Run(server_.Url("/info"), state, false);
    EXPECT_EQ(result.kind, Result::Kind::Fetched);
    EXPECT_EQ(result.headerText,
              "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
              "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    const std::string shown = text::FromUtf8("新着情報");
    EXPECT_EQ(result.body, shown);
    EXPECT_EQ(state.metaText, text::FromUtf8("第2版"));
    EXPECT_EQ(state.size, static_cast<std::int32_t>(shown.size()));
    EXPECT_EQ(state.digest, Digest(shown));
    EXPECT_EQ(state.lastModified, (CalendarTime{1994, 11, 6, 8, 49, 37}));

    // Ends that still give OnFetched: the header text so far and no body.
    const struct {
        const char* name;
        ServerScript script;
        std::string headerText;
    } cases[] = {
        {"404", ServerScript::Response(404, {{"X-A", "1"}}, "not here"), ""},
        {"304", ServerScript::Head(304, {}), ""},
        {"redirect without Location", ServerScript::Response(302, {{"X-A", "1"}}, "body"),
         "HTTP/1.0 302 Found\r\nX-A: 1\r\n"},
    };
    for (const auto& c : cases) {
        server_.On("/end", c.script);
        CheckState plain;
        const Result end = Run(server_.Url("/end"), plain, false);
        EXPECT_EQ(end.kind, Result::Kind::Fetched) << c.name;
        EXPECT_EQ(end.headerText, c.headerText) << c.name;
        EXPECT_EQ(end.body, "") << c.name;
    }
}

TEST_F(FetchConnectionTest, StartAndConnectFailures) {
    CheckState state;
    for (const char* url :
         {"https://127.0.0.1/", "ftp://127.0.0.1/", "not a url", "http:///path"}) {
        EXPECT_FALSE(connection_.BeginCheck(url, state)) << url;
        EXPECT_FALSE(connection_.IsBusy()) << url;
    }
    EXPECT_EQ(server_.AcceptedConnections(), 0);

    owner_.results.clear();
    ASSERT_TRUE(connection_.BeginCheck(
        "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/", state));
    ASSERT_TRUE(owner_.Wait());
    EXPECT_EQ(owner_.results[0].outcome, FetchOutcome::ConnectFailed);

    owner_.results.clear();
    ASSERT_TRUE(connection_.BeginCheck("http://no-such-host.invalid/", state));
    ASSERT_TRUE(owner_.Wait());
    EXPECT_EQ(owner_.results[0].outcome, FetchOutcome::ResolveFailed);
    EXPECT_FALSE(AddressCache::Instance().Find("no-such-host.invalid"));
}

TEST_F(FetchConnectionTest, SilentServerUntilClose) {
    server_.On("/silent", ServerScript::Silent());
    CheckState state;
    owner_.results.clear();
    ASSERT_TRUE(connection_.BeginCheck(server_.Url("/silent"), state));
    ASSERT_TRUE(server_.WaitForRequests(1));
    EXPECT_TRUE(connection_.IsBusy());
    // The time-out is the owner's; Close ends the request without a callback.
    connection_.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.OpenConnections() == 0; }, kWaitMs));
    EXPECT_TRUE(owner_.results.empty());

    // A request in the middle of its body can be closed too; the connection is reusable.
    server_.On("/slow", ServerScript::Head(200, {}).Then("part").HangAtEnd());
    server_.On("/fast", ServerScript::Ok("whole"));
    ASSERT_TRUE(connection_.BeginCheck(server_.Url("/slow"), state));
    ASSERT_TRUE(server_.WaitForRequests(2));
    connection_.Close();
    state.checkMethods = kCheckDigest;
    EXPECT_EQ(Run(server_.Url("/fast"), state).outcome, FetchOutcome::Changed);
}

TEST_F(FetchConnectionTest, AddressCacheAndStaleAddresses) {
    AddressCache& cache = AddressCache::Instance();
    server_.SetFallback(ServerScript::Ok("ok"));
    const std::string url = "http://localhost:" + std::to_string(server_.Port()) + "/";
    CheckState state;

    // A real lookup of a local name fills the cache.
    EXPECT_EQ(Run(url, state).outcome, FetchOutcome::Unchanged);
    EXPECT_EQ(cache.Find("localhost"), net::Ipv4Address{0x7F000001});

    // A stale address (nothing listens on 127.0.0.2) gives one fresh lookup that succeeds.
    cache.Store("localhost", net::Ipv4Address{0x7F000002});
    const int accepted = server_.AcceptedConnections();
    EXPECT_EQ(Run(url, state).outcome, FetchOutcome::Unchanged);
    EXPECT_EQ(server_.AcceptedConnections(), accepted + 1);
    EXPECT_EQ(cache.Find("localhost"), net::Ipv4Address{0x7F000001});

    // Cache address off: the stale entry is not used, and the fresh lookup overwrites it.
    cache.Store("localhost", net::Ipv4Address{0x7F000002});
    connection_.SetCacheAddress(false);
    EXPECT_EQ(Run(url, state).outcome, FetchOutcome::Unchanged);
    EXPECT_EQ(cache.Find("localhost"), net::Ipv4Address{0x7F000001});
    connection_.SetCacheAddress(true);

    // Host names are exact bytes: "LOCALHOST" in a URL is lower-cased before it is looked up.
    cache.Store("LOCALHOST", net::Ipv4Address{0x7F000002});
    EXPECT_EQ(Run("http://LOCALHOST:" + std::to_string(server_.Port()) + "/", state).outcome,
              FetchOutcome::Unchanged);

    // When the fresh address fails too, the connect fails and the host leaves the cache.
    server_.Stop();
    cache.Store("localhost", net::Ipv4Address{0x7F000002});
    owner_.results.clear();
    ASSERT_TRUE(connection_.BeginCheck(url, state));
    ASSERT_TRUE(owner_.Wait());
    EXPECT_EQ(owner_.results[0].outcome, FetchOutcome::ConnectFailed);
    EXPECT_FALSE(cache.Find("localhost"));

    // A connect that fails at once (here: a proxy without a usable port) makes the start fail,
    // with a cached address as with a fresh one, and nothing is called back.
    for (const bool cached : {true, false}) {
        if (cached) {
            cache.Store("proxy.test", net::Ipv4Address{0x7F000001});
        } else {
            cache.Remove("proxy.test");
        }
        connection_.SetProxy(cached ? "proxy.test" : "127.0.0.1", 0, "", "");
        owner_.results.clear();
        EXPECT_FALSE(connection_.BeginCheck(url, state)) << cached;
        EXPECT_FALSE(connection_.IsBusy()) << cached;
        connection_.Close();
    }
    EXPECT_TRUE(owner_.results.empty());
}

TEST(ParseStatusCode, ReadsTheNumberAfterTheFirstWord) {
    const struct {
        const char* name;
        std::string line;
        std::optional<int> code;
    } cases[] = {
        {"plain", "HTTP/1.0 200 OK", 200},
        {"no reason", "HTTP/1.1 304", 304},
        {"blanks around", " \tHTTP/1.0 \t 301 Moved", 301},
        {"digits run into text", "HTTP/1.0 302abc", 302},
        {"a sign", "HTTP/1.0 +200 OK", 200},
        {"negative", "HTTP/1.0 -200 OK", -200},
        {"a word of 100 characters then digits", std::string(100, 'H') + "307 x", 307},
        {"a word of 101 characters", std::string(101, 'H') + " 200", std::nullopt},
        {"no space before the number", "HTTP/1.0200 OK", std::nullopt},
        {"no number", "HTTP/1.0 OK", std::nullopt},
        {"a word alone", "garbage", std::nullopt},
        {"empty", "", std::nullopt},
        {"largest int", "HTTP/1.0 2147483647", 2147483647},
        {"beyond int", "HTTP/1.0 2147483648", std::nullopt},
        {"far beyond int", "HTTP/1.0 200000000000000000000000000", std::nullopt},
        {"smallest int", "HTTP/1.0 -2147483648", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseStatusCode(c.line), c.code) << c.name;
    }
}

TEST_F(FetchConnectionTest, HostileServersEndAsFailures) {
    FetchLimits limits;
    limits.maxLineBytes = 1024;
    limits.maxHeaderBytes = 8 * 1024;
    limits.maxBodyBytes = 64 * 1024;
    FetchConnection bounded(owner_, 9, limits);
    const struct {
        const char* name;
        ServerScript script;
        FetchOutcome outcome;
    } cases[] = {
        {"endless header line",
         ServerScript::Raw("HTTP/1.0 200 OK\r\nX-Long: ").RepeatChunk(QByteArray(1000, 'a'), 5000),
         FetchOutcome::BadResponse},
        {"endless status line", ServerScript::Raw("").RepeatChunk(QByteArray(1000, 'H'), 5000),
         FetchOutcome::BadResponse},
        {"endless header lines",
         ServerScript::Raw("HTTP/1.0 200 OK\r\n").RepeatChunk("X-A: b\r\n", 100000),
         FetchOutcome::BadResponse},
        {"endless body", ServerScript::Head(200, {}).RepeatChunk(QByteArray(1000, 'b'), 5000),
         FetchOutcome::ReceiveFailed},
        {"body past a huge length",
         ServerScript::Head(200, {{"Content-Length", "2000000000"}})
             .RepeatChunk(QByteArray(1000, 'b'), 5000),
         FetchOutcome::ReceiveFailed},
        {"header line at the limit is fine",
         ServerScript::Response(200, {{"X-Long", QByteArray(1000, 'a')}}, QByteArray(60000, 'c')),
         FetchOutcome::Changed},
    };
    for (const bool checkMode : {true, false}) {
        for (const auto& c : cases) {
            server_.On("/hostile", c.script);
            CheckState state;
            state.checkMethods = kCheckDigest;
            owner_.results.clear();
            ASSERT_TRUE(checkMode ? bounded.BeginCheck(server_.Url("/hostile"), state)
                                  : bounded.BeginInfo(server_.Url("/hostile"), state));
            ASSERT_TRUE(owner_.Wait()) << c.name;
            const Result& result = owner_.results[0];
            if (c.outcome == FetchOutcome::Changed) {
                EXPECT_EQ(result.kind, checkMode ? Result::Kind::Finished : Result::Kind::Fetched)
                    << c.name;
                EXPECT_EQ(state.digest, Digest(std::string(60000, 'c'))) << c.name;
            } else {
                EXPECT_EQ(result.kind, Result::Kind::Finished) << c.name;
                EXPECT_EQ(result.outcome, c.outcome) << c.name;
            }
            EXPECT_EQ(result.index, 9);
            ASSERT_TRUE(QTest::qWaitFor([&] { return server_.OpenConnections() == 0; }, kWaitMs))
                << c.name;
        }
    }
}

TEST_F(FetchConnectionTest, OwnerMayDestroyTheConnectionInACallback) {
    const struct {
        const char* name;
        ServerScript script;
        bool checkMode;
    } cases[] = {
        {"finished at the headers", ServerScript::Head(304, {}), true},
        {"finished at the close", ServerScript::Head(200, {}).Then("abc"), true},
        {"fetched", ServerScript::Ok("abc"), false},
        {"redirected", ServerScript::Redirect(302, "/x"), true},
        {"failed", ServerScript::Raw("HTTP/1.0 200 OK\r\n").ResetAtEnd(), true},
    };
    for (const auto& c : cases) {
        server_.On("/gone", c.script);
        RecordingOwner owner;
        auto connection = std::make_unique<FetchConnection>(owner, 1);
        owner.then = [&] { connection.reset(); };
        CheckState state;
        state.checkMethods = kCheckDigest;
        ASSERT_TRUE(c.checkMode ? connection->BeginCheck(server_.Url("/gone"), state)
                                : connection->BeginInfo(server_.Url("/gone"), state));
        ASSERT_TRUE(owner.Wait()) << c.name;
        EXPECT_FALSE(connection) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return server_.OpenConnections() == 0; }, kWaitMs));
        EXPECT_EQ(owner.results.size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace kavo::engine
