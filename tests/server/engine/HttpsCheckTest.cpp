// Checks of https pages through the check engine and the reasons every check leaves on its item.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>

#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"
#include "harness/tls/ScriptedHttpsServer.h"
#include "harness/tls/TestCertificates.h"
#include "harness/tls/TunnelProxy.h"
#include "platform/text/AnsiText.h"
#include "server/engine/CheckEngine.h"

namespace kavo::engine {

// GoogleTest finds this overload by argument-dependent lookup, so it stands outside the unnamed
// namespace below. A failed EXPECT_EQ on a kind then prints its key rather than a raw value.
void PrintTo(ReasonKind kind, std::ostream* out) {
    *out << ReasonKey(kind);
}

namespace {

using namespace std::chrono_literals;
using kavo::test::WaitUntil;
using test::ServerScript;
using test::TestCertificate;

// The lambda runs once, on the first call, so the authority is made and registered as trusted a
// single time and every fixture shares it. That first call comes from the initialiser of secure,
// before a test body runs.
const TestCertificate& Authority() {
    static const TestCertificate authority = [] {
        TestCertificate made = test::MakeTestAuthority();
        test::TrustForTests(made);
        return made;
    }();
    return authority;
}

// An engine whose timer never fires by itself: each test ticks until the item's check ended.
class HttpsCheckTest : public ::testing::Test {
  protected:
    // A server that can't listen ends SetUp with a fatal failure, and GoogleTest then skips the
    // test body, so no test uses a null engine.
    void SetUp() override {
        ASSERT_TRUE(plain.Listen());
        ASSERT_TRUE(secure.Listen());
        CheckEngineOptions options;
        options.tickInterval = std::chrono::hours(1);
        options.connected = [] { return true; };
        options.addressCache = &cache;
        engine = std::make_unique<CheckEngine>(items, std::move(options));
    }

    // The stored size of 3 is the baseline for the size checks: "abc" counts as unchanged, while
    // "a longer page" with its 13 bytes counts as updated.
    TargetItemRef AddItem(const std::string& url, std::uint16_t methods = kCheckContentLength) {
        TargetItemRef item = MakeTargetItem();
        item->name = url;
        item->targetUrl = url;
        item->checkState.checkMethods = methods;
        item->checkState.size = 3;
        items.Append(item);
        return item;
    }

    // Ticks (a redirect restarts at the next tick) until the item is no longer Checking.
    void Check(const TargetItemRef& item) {
        engine->Start(true);
        engine->Tick();
        // ASSERT_TRUE returns from the enclosing function and so needs it to be void. That is why
        // callers read the outcome from the item instead of a return value.
        ASSERT_TRUE(WaitUntil([&] {
            if (item->status != ItemStatus::Checking) {
                return true;
            }
            // Slot 0 is enough because the list holds one item at a time: tests that check a
            // second item clear the list first.
            if (engine->slot(0).restartRequested) {
                engine->Tick();
            }
            return false;
        }));
        // Stopping here lets one test call Check several times, each run beginning with its own
        // Start.
        engine->Stop();
    }

    test::ScriptedHttpServer plain;
    test::ScriptedHttpsServer secure{test::MakeServerCertificate(&Authority())};
    AddressCache cache;
    ItemList items;
    // Declared last so that it is destroyed first: the engine holds a pointer to cache and works
    // on items, and both must outlive it.
    std::unique_ptr<CheckEngine> engine;
};

TEST_F(HttpsCheckTest, FollowsAnHttpPageThatMovedToHttpsWhenOn) {
    engine->SetCheckHttps(true);
    // The address after the move carries an http address of its own in the query.
    const std::string moved = secure.Url("/page?from=http://127.0.0.1/old");
    plain.On("/page", ServerScript::Redirect(301, QByteArray::fromStdString(moved)));
    secure.On("/page?from=http://127.0.0.1/old", ServerScript::Ok("a longer page"));
    const TargetItemRef item = AddItem(plain.Url("/page"));
    Check(item);
    EXPECT_EQ(item->status, ItemStatus::Updated);
    // The item takes over the address it was moved to, with the query intact, so the http address
    // inside the query must not be mistaken for the target.
    EXPECT_EQ(item->targetUrl, moved);
    EXPECT_EQ(item->reason.kind, ReasonKind::Size);
    // The detail gives old and new size: 3 from AddItem, 13 for the bytes of "a longer page". The
    // arrow isn't ASCII, so the literal is converted before the comparison.
    EXPECT_EQ(item->reason.detail, text::FromUtf8("3 → 13"));
    ASSERT_EQ(secure.Requests().size(), 1u);
    // After the move the Host header must name the https server and its port, not the http server
    // asked first.
    EXPECT_EQ(secure.Requests()[0].Header("Host"), secure.HostAndPort());
}

// No call to SetCheckHttps here: the test relies on https checks being off in a new engine.
TEST_F(HttpsCheckTest, WhenOffAnHttpsItemSaysSoInsteadOfFetching) {
    secure.On("/page", ServerScript::Ok("a longer page"));
    const TargetItemRef direct = AddItem(secure.Url("/page"));
    Check(direct);
    EXPECT_EQ(direct->status, ItemStatus::Error);
    EXPECT_EQ(direct->reason.kind, ReasonKind::HttpsOff);
    EXPECT_NE(ReasonText(direct->reason).find(text::FromUtf8("httpsのページもチェックする")),
              std::string::npos);
    // Nor is a move to https followed: the item says why.
    items.Clear();
    plain.On("/moved", ServerScript::Redirect(302, QByteArray::fromStdString(secure.Url("/page"))));
    const TargetItemRef moved = AddItem(plain.Url("/moved"));
    Check(moved);
    EXPECT_EQ(moved->status, ItemStatus::Error);
    EXPECT_EQ(moved->reason.kind, ReasonKind::HttpsOff);
    // Covers both runs above: neither the direct item nor the redirected one may have sent a
    // request to the https server.
    EXPECT_TRUE(secure.Requests().empty());
}

TEST_F(HttpsCheckTest, ACertificateThatFailsIsAnErrorWithItsReason) {
    engine->SetCheckHttps(true);
    // With no issuer the certificate signs itself, so trusting the test authority doesn't help it,
    // unlike the certificate of the fixture's own server.
    test::ScriptedHttpsServer selfSigned{test::MakeServerCertificate(nullptr)};
    ASSERT_TRUE(selfSigned.Listen());
    selfSigned.On("/page", ServerScript::Ok("a longer page"));
    const TargetItemRef item = AddItem(selfSigned.Url("/page"));
    Check(item);
    EXPECT_EQ(item->status, ItemStatus::Error);
    EXPECT_EQ(item->reason.kind, ReasonKind::Tls);
    EXPECT_NE(item->reason.detail.find("self-signed"), std::string::npos) << item->reason.detail;
    // The handshake fails before any HTTP is sent, so the server must not have seen the page's
    // address.
    EXPECT_TRUE(selfSigned.Requests().empty());
    // The address was right: it stays cached.
    EXPECT_TRUE(cache.Find("127.0.0.1").has_value());
}

TEST_F(HttpsCheckTest, EachVerdictKeepsWhatDecidedIt) {
    engine->SetCheckHttps(true);
    // The stored date lies between the two Last-Modified answers below: 22 December is later and
    // gives Updated, 1 November is earlier and gives NotUpdated.
    const CalendarTime seen{2026, 12, 1, 0, 0, 0};
    struct Case {
        const char* name;
        std::uint16_t methods;
        ServerScript answer;
        ItemStatus status;
        ReasonKind kind;
        // Empty means the detail isn't compared for that row.
        std::string detail;
    };
    // "abd" has the stored length of 3, so only its digest can show a change. The META row expects
    // its text without the space. The cut-short row promises 100 bytes, sends 3 and resets, which
    // must end as a receive error and not as a digest of the partial body.
    const Case cases[] = {
        {"newer date", kCheckModifiedSince,
         ServerScript::Ok("abc", {{"Last-Modified", "Tue, 22 Dec 2026 12:00:00 GMT"}}),
         ItemStatus::Updated, ReasonKind::LastModified, ""},
        {"older date", kCheckModifiedSince,
         ServerScript::Ok("abc", {{"Last-Modified", "Sun, 01 Nov 2026 12:00:00 GMT"}}),
         ItemStatus::NotUpdated, ReasonKind::NotNewer, ""},
        {"304", kCheckModifiedSince, ServerScript::Response(304, {}, {}), ItemStatus::NotUpdated,
         ReasonKind::NotModified, ""},
        {"same size", kCheckContentLength, ServerScript::Ok("abc"), ItemStatus::NotUpdated,
         ReasonKind::Same, ""},
        {"new digest", kCheckDigest, ServerScript::Ok("abd"), ItemStatus::Updated,
         ReasonKind::Digest, ""},
        {"META text", kCheckMetaTag,
         ServerScript::Ok("<META NAME=\"WWWC\" CONTENT=\"2026/12/24 10:00\">"), ItemStatus::Updated,
         ReasonKind::Meta, "2026/12/2410:00"},
        {"404", kCheckContentLength, ServerScript::Response(404, {}, "gone"), ItemStatus::Error,
         ReasonKind::HttpStatus, "HTTP/1.0 404 Not Found"},
        {"cut short", kCheckDigest,
         ServerScript::Head(200, {{"Content-Length", "100"}}).Then("abc").ResetAtEnd(),
         ItemStatus::Error, ReasonKind::Receive, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items.Clear();
        secure.On("/v", c.answer);
        const TargetItemRef item = AddItem(secure.Url("/v"), c.methods);
        item->checkState.lastModified = seen;
        Check(item);
        EXPECT_EQ(item->status, c.status);
        EXPECT_EQ(item->reason.kind, c.kind);
        if (!c.detail.empty()) {
            EXPECT_EQ(item->reason.detail, c.detail);
        }
        // Whatever the verdict, including the unchanged ones, the reason must turn into some text
        // for the user.
        EXPECT_FALSE(ReasonText(item->reason).empty());
    }
}

TEST_F(HttpsCheckTest, FailuresBeforeAnyAnswerSayWhichStepFailed) {
    engine->SetCheckHttps(true);
    // Nothing listens on this port, so the address needs no lookup and the failure comes from the
    // connect step.
    const TargetItemRef refused =
        AddItem("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/");
    Check(refused);
    EXPECT_EQ(refused->reason.kind, ReasonKind::Connect);
    EXPECT_EQ(refused->reason.detail, "ConnectionRefused");

    items.Clear();
    // The .invalid top-level domain is reserved and never resolves, so this fails at the name
    // lookup.
    const TargetItemRef unknown = AddItem("http://no-such-host.invalid/");
    Check(unknown);
    EXPECT_EQ(unknown->reason.kind, ReasonKind::Resolve);
    EXPECT_EQ(unknown->reason.detail, "no-such-host.invalid");

    items.Clear();
    const TargetItemRef ftp = AddItem("ftp://127.0.0.1/");
    Check(ftp);
    EXPECT_EQ(ftp->reason.kind, ReasonKind::BadUrl);
}

TEST_F(HttpsCheckTest, ThroughAProxyTheCheckGoesThroughATunnelAndTheProxyKeepsItsCredentials) {
    engine->SetCheckHttps(true);
    test::TunnelProxy proxy;
    ASSERT_TRUE(proxy.Listen());
    secure.On("/page", ServerScript::Ok("a longer page"));
    const TargetItemRef item = AddItem(secure.Url("/page"));
    // Turns off the default proxy for this item, so that the server, port and credentials set next
    // are the ones used.
    item->access.Edit().useDefaultProxy = false;
    item->access.Edit().proxyServer = "127.0.0.1";
    item->access.Edit().proxyPort = proxy.Port();
    item->access.Edit().proxyUserName = "pu";
    item->access.Edit().proxyPassword = "secret";
    Check(item);
    EXPECT_EQ(item->status, ItemStatus::Updated);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const QByteArray authority = secure.HostAndPort();
    // Compares the whole CONNECT request byte for byte, so header order and line ends count too.
    // The credentials travel here, as base64 of user:password.
    EXPECT_EQ(proxy.Requests()[0], "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority +
                                       "\r\nUser-Agent: Tovel\r\nProxy-Authorization: Basic " +
                                       QByteArray("pu:secret").toBase64() + "\r\n\r\n");
    // The server gets its own request: no proxy headers, no absolute target.
    ASSERT_EQ(secure.Requests().size(), 1u);
    EXPECT_EQ(secure.Requests()[0].target, "/page");
    EXPECT_FALSE(secure.Requests()[0].Header("Proxy-Authorization").has_value());
    EXPECT_FALSE(secure.Requests()[0].Header("Pragma").has_value());

    proxy.SetRefusal("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
    // The first run left the item Updated; this puts it back to unchecked before the second run.
    item->status = ItemStatus::Unchecked;
    Check(item);
    EXPECT_EQ(item->status, ItemStatus::Error);
    // The refusal comes while the tunnel is being set up, before the page is asked for, so it is
    // reported as Tls and not HttpStatus, with the proxy's status line in the detail.
    EXPECT_EQ(item->reason.kind, ReasonKind::Tls);
    EXPECT_NE(item->reason.detail.find("407 Proxy Authentication Required"), std::string::npos)
        << item->reason.detail;
}

}  // namespace
}  // namespace kavo::engine
