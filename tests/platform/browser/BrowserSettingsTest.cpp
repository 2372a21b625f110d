// The browser's settings in the registry and what they do to real pages: scripts of the Internet
// zone, cookies, preferred languages; the engine's proxy switches.
#include "platform/browser/BrowserSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <QWebEnginePage>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserSettingsApplier.h"
#include "platform/browser/BrowserSetup.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"
#include "platform/registry/Registry.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using registry::Hive;
using registry::Key;
using test::BrowserFixture;
using test::WaitUntil;

// Empties both hives before each test, so a value that a test does not write is really missing.
// This removes the browser version as well; tests that depend on it call InstallBrowserVersion
// themselves.
class BrowserSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The empty path stands for the root of the hive, so everything below it goes.
        Key::Open(Hive::CurrentUser, "").DeleteTree();
        Key::Open(Hive::LocalMachine, "").DeleteTree();
    }
    // Creates the key instead of opening it, because SetUp has just removed it.
    static Key InternetSettings() { return Key::Create(Hive::CurrentUser, kInternetSettingsKey); }
};

TEST_F(BrowserSettingsTest, MissingValuesGiveTheDefaults) {
    const BrowserSettings s = ReadBrowserSettings();
    EXPECT_TRUE(s.scriptsEnabled);
    EXPECT_TRUE(s.firstPartyCookies);
    EXPECT_TRUE(s.thirdPartyCookies);
    EXPECT_EQ(s.acceptLanguage, "ja");
    EXPECT_EQ(s.proxy, "");
    EXPECT_FALSE(s.noticeEveryScriptError);
    // With no version in the registry the major version reads as 0, which is why this is checked
    // before the install below.
    EXPECT_EQ(s.majorVersion, 0);

    // On an empty registry this writes a version whose major number is 6. The second call finds
    // "5.50.4807.2300" and leaves it, so the major number becomes 5, the part before the first
    // dot.
    InstallBrowserVersion();
    EXPECT_EQ(BrowserMajorVersion(), 6);
    // A version set by hand stays.
    ASSERT_TRUE(
        Key::Create(Hive::LocalMachine, kBrowserKey).SetString("Version", "5.50.4807.2300"));
    InstallBrowserVersion();
    EXPECT_EQ(BrowserMajorVersion(), 5);
}

// Version 6 is installed first because the privacy templates decide about cookies only from that
// version on; the end of the test lowers the version to switch to the older rule.
TEST_F(BrowserSettingsTest, ZonePoliciesAndPrivacyTemplatesRoundTrip) {
    InstallBrowserVersion();
    // The policy lands in the current user's zones key, in the subkey named after the zone (3) and
    // under the action number written in hexadecimal ("1400").
    ASSERT_TRUE(SetZonePolicy(kInternetZone, URLACTION_SCRIPT_RUN, URLPOLICY_DISALLOW));
    EXPECT_EQ(Key::Open(Hive::CurrentUser, std::string(kZonesKey) + "\\3").GetDword("1400"),
              URLPOLICY_DISALLOW);
    // An action that was never set gives no value at all, so callers can tell it from a stored
    // policy.
    EXPECT_EQ(GetZonePolicy(kInternetZone, URLACTION_JAVA_PERMISSIONS), std::nullopt);
    EXPECT_FALSE(ReadBrowserSettings().scriptsEnabled);

    ASSERT_TRUE(
        SetPrivacyTemplate(kInternetZone, PrivacyType::ThirdParty, PRIVACY_TEMPLATE_NO_COOKIES));
    // A custom template carries its rules as a separate preference string, read back through
    // GetPrivacyPreference below.
    ASSERT_TRUE(SetPrivacyTemplate(kInternetZone, PrivacyType::FirstParty, PRIVACY_TEMPLATE_CUSTOM,
                                   "IE6-P3PSettings/V1:"));
    // The "no cookies" template is stored as 0, so 0 is a real setting here and must not be taken
    // for a missing one.
    EXPECT_EQ(GetPrivacyTemplate(kInternetZone, PrivacyType::ThirdParty), 0u);
    EXPECT_EQ(GetPrivacyPreference(kInternetZone, PrivacyType::FirstParty), "IE6-P3PSettings/V1:");
    BrowserSettings s = ReadBrowserSettings();
    EXPECT_TRUE(s.firstPartyCookies);  // any template but "no cookies" lets them in
    EXPECT_FALSE(s.thirdPartyCookies);

    // Before version 6 the two cookie actions of the zone decide instead.
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, kBrowserKey).SetString("Version", "5.5"));
    s = ReadBrowserSettings();
    // Neither cookie action is set yet, so both kinds of cookies are let in, although the "no
    // cookies" template for third parties is still stored from above.
    EXPECT_TRUE(s.firstPartyCookies && s.thirdPartyCookies && !s.sessionCookiesOnly);
    // Refusing only the stored cookies still leaves those of the session: first-party cookies stay
    // on, limited to the session.
    SetZonePolicy(kInternetZone, URLACTION_COOKIES, URLPOLICY_DISALLOW);
    s = ReadBrowserSettings();
    EXPECT_TRUE(s.firstPartyCookies && s.sessionCookiesOnly);
    // With the session action refused as well nothing is left, and first-party cookies are off.
    SetZonePolicy(kInternetZone, URLACTION_COOKIES_SESSION, URLPOLICY_DISALLOW);
    EXPECT_FALSE(ReadBrowserSettings().firstPartyCookies);
}

TEST_F(BrowserSettingsTest, ProxyAndLanguageValues) {
    ASSERT_TRUE(Key::Create(Hive::CurrentUser, kInternationalKey)
                    .SetString("AcceptLanguage", "en,ja;q=0.5"));
    ASSERT_TRUE(Key::Create(Hive::CurrentUser, kBrowserMainKey)
                    .SetString("Error Dlg Display On Every Error", "yes"));
    EXPECT_EQ(ReadBrowserSettings().acceptLanguage, "en,ja;q=0.5");
    EXPECT_TRUE(ReadBrowserSettings().noticeEveryScriptError);

    // The first three fields are written to the registry, the last two are what must be read back.
    // An empty `proxy` means that the engine has to run without one.
    struct Case {
        std::uint32_t enable;
        const char* server;
        const char* bypass;
        const char* proxy;
        const char* wantBypass;
    };
    // The values are checked one by one: "p:80" with the bypass list "a b" keeps its proxy and
    // loses only the list, while a refused proxy text leaves both results empty.
    const Case cases[] = {
        {1, "proxy.example.jp:8080", "<local>;*.example.jp", "proxy.example.jp:8080",
         "<local>;*.example.jp"},
        {0, "proxy.example.jp:8080", "", "", ""},
        {1, "http=p1:80;https=p2:443", "", "http=p1:80;https=p2:443", ""},
        // Text that would reach the engine's command line as more switches is refused.
        {1, "p:80 --remote-debugging-port=9222", "", "", ""},
        {1, "--no-sandbox", "", "", ""},
        {1, "p:80", "a b", "p:80", ""},
    };
    // Each round overwrites all three values, so nothing carries over from the case before.
    for (const Case& c : cases) {
        ASSERT_TRUE(InternetSettings().SetDword("ProxyEnable", c.enable));
        ASSERT_TRUE(InternetSettings().SetString("ProxyServer", c.server));
        ASSERT_TRUE(InternetSettings().SetString("ProxyOverride", c.bypass));
        const BrowserSettings s = ReadBrowserSettings();
        EXPECT_EQ(s.proxy, c.proxy) << c.server;
        EXPECT_EQ(s.proxyBypass, c.wantBypass) << c.server;
        const EngineOptions engine = EngineOptionsFromSettings();
        const QStringList switches = EngineSwitches(engine);
        // The list is searched for whole switches, so a proxy switch with anything added to it
        // would not match.
        if (*c.proxy != '\0') {
            EXPECT_TRUE(switches.contains(QStringLiteral("--proxy-server=") +
                                          QString::fromLatin1(c.proxy)));
            // When no list is wanted, the text searched for is the bare switch, so this also shows
            // that no empty bypass switch is passed.
            EXPECT_EQ(switches.contains(QStringLiteral("--proxy-bypass-list=") +
                                        QString::fromLatin1(c.wantBypass)),
                      *c.wantBypass != '\0');
        } else {
            // The engine has to be told explicitly, since without any proxy switch Chromium goes
            // by the system's proxy settings.
            EXPECT_TRUE(switches.contains(QStringLiteral("--no-proxy-server"))) << c.server;
        }
    }
}

// Chromium does not start as root with its sandbox on. Comparing with the effective user id lets
// the test hold for either kind of user.
TEST_F(BrowserSettingsTest, EngineSandboxIsOffOnlyForRoot) {
    const QStringList switches = EngineSwitches(EngineOptionsFromSettings());
    EXPECT_EQ(switches.contains(QStringLiteral("--no-sandbox")), ::geteuid() == 0);
}

// Pages on 127.0.0.1 with the settings applied to the engine.
class AppliedSettingsTest : public BrowserSettingsTest {
  protected:
    // The base class empties the registry first, then the version is installed, so version 6 and
    // its privacy templates apply by the time the browser and the applier exist.
    void SetUp() override {
        BrowserSettingsTest::SetUp();
        InstallBrowserVersion();
        browser_ = std::make_unique<BrowserFixture>();
        applier_ = new BrowserSettingsApplier(browser_->Process());
    }
    void TearDown() override { browser_.reset(); }
    BrowserFixture& Browser() { return *browser_; }

    std::unique_ptr<BrowserFixture> browser_;
    BrowserSettingsApplier* applier_ = nullptr;
};

// The served title is "static" and the page's script changes it to "ran", so the title alone tells
// whether the script was run.
TEST_F(AppliedSettingsTest, ScriptsOffKeepAPageScriptFromRunning) {
    Browser().Page("/script",
                   "<html><head><title>static</title></head><body>"
                   "<script>document.title = 'ran';</script></body></html>");
    BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/script"));
    ASSERT_NE(window, nullptr);
    // The title may reach the page object later than DocumentComplete, so it is waited for.
    EXPECT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("ran"); }));

    // Switched off in the registry: the next navigation (here a reload of the page) sees it.
    ASSERT_TRUE(SetZonePolicy(kInternetZone, URLACTION_SCRIPT_RUN, URLPOLICY_DISALLOW));
    ASSERT_TRUE(Browser().NavigateAndWait(window, Browser().Url("/script")));
    EXPECT_FALSE(applier_->Current().scriptsEnabled);
    EXPECT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("static"); }));
    // A script that runs late would change the title after the first match, so it is watched for
    // another 200 ms.
    EXPECT_TRUE(
        test::StaysFalse([&] { return window->Page()->title() != QStringLiteral("static"); }, 200));
    EXPECT_EQ(window->Page()->title(), QStringLiteral("static"));
    // The browser's own scripts still serve the document to the toolbar.
    const DomValue document = window->Page()->Bridge().Root();
    ASSERT_TRUE(document.Ok()) << document.error.toStdString();
    EXPECT_EQ(window->Page()->Bridge().Get(document.ref, QStringLiteral("title")).value,
              QVariant(QStringLiteral("static")));

    // Allowing scripts again works in the same window, without a restart of the browser.
    ASSERT_TRUE(SetZonePolicy(kInternetZone, URLACTION_SCRIPT_RUN, URLPOLICY_ALLOW));
    ASSERT_TRUE(Browser().NavigateAndWait(window, Browser().Url("/script")));
    EXPECT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("ran"); }));
}

TEST_F(AppliedSettingsTest, CookiesRefusedWithTheNoCookiesTemplate) {
    // Loads a page that sets the cookie `name`, then a second one in the same window, and returns
    // the Cookie header the server got with the second. The result is empty if there was no such
    // header or a step failed. Failures are recorded with EXPECT and ADD_FAILURE because ASSERT
    // cannot be used in a function that returns a value.
    const auto cookieOnCheck = [&](const QByteArray& name) -> std::optional<QByteArray> {
        Browser().Page("/set-" + name, "<html><body>set</body></html>",
                       {{"Set-Cookie", name + "=1; Path=/"}});
        Browser().Page("/check-" + name, "<html><body>check</body></html>");
        BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/set-" + name));
        EXPECT_NE(window, nullptr);
        if (window == nullptr) {
            return std::nullopt;
        }
        EXPECT_TRUE(Browser().NavigateAndWait(window, Browser().Url("/check-" + name)));
        const auto requests = Browser().Server().RequestsFor("/check-" + name);
        if (requests.empty()) {
            ADD_FAILURE() << "no request";
            return std::nullopt;
        }
        return requests.back().Header("Cookie");
    };
    // The exact match also shows that no other cookie was sent along.
    EXPECT_EQ(cookieOnCheck("taken"), QByteArray("taken=1"));

    ASSERT_TRUE(
        SetPrivacyTemplate(kInternetZone, PrivacyType::FirstParty, PRIVACY_TEMPLATE_NO_COOKIES));
    // A new name keeps the two cases apart: "refused=1" would be a cookie taken just now,
    // "taken=1" one kept from the first round.
    const std::optional<QByteArray> refused = cookieOnCheck("refused");
    EXPECT_FALSE(refused.has_value() && refused->contains("refused=1"))
        << refused.value_or("").constData();
    // Cookies the engine took before are not sent either while cookies are refused.
    EXPECT_FALSE(refused.has_value() && refused->contains("taken=1"));
}

TEST_F(AppliedSettingsTest, PreferredLanguageReachesTheServer) {
    Browser().Page("/lang", "<html><body>lang</body></html>");
    ASSERT_NE(Browser().OpenAndWait(Browser().Url("/lang")), nullptr);
    // Guards the call of back() below, which needs at least one request.
    ASSERT_FALSE(Browser().Server().RequestsFor("/lang").empty());
    EXPECT_EQ(Browser().Server().RequestsFor("/lang").back().Header("Accept-Language").value_or(""),
              QByteArray("ja"));

    ASSERT_TRUE(Key::Create(Hive::CurrentUser, kInternationalKey)
                    .SetString("AcceptLanguage", "en,ja;q=0.5"));
    // The new value takes effect for a window opened later in the same process. The server now
    // holds requests from both rounds, and back() picks the newer one.
    ASSERT_NE(Browser().OpenAndWait(Browser().Url("/lang")), nullptr);
    EXPECT_TRUE(Browser()
                    .Server()
                    .RequestsFor("/lang")
                    .back()
                    .Header("Accept-Language")
                    .value_or("")
                    .startsWith("en,ja"))
        << Browser().Server().RequestsFor("/lang").back().raw.constData();
}

}  // namespace
}  // namespace kavo::browser
