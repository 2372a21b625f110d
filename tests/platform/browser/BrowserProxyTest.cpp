// The proxy of the Internet settings reaches the engine at start (a process of its own: the engine
// takes its switches once), and the page recorder goes the same way.
#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserSetup.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"
#include "platform/browser/PageRecorder.h"
#include "platform/registry/Registry.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::WaitUntil;

// The scripted server plays the proxy. A plain HTTP request sent through a proxy names the
// absolute URL, so replies are scripted and looked up by the whole URL, and the page's host name
// never has to resolve.
TEST(BrowserProxyTest, PagesAndTheirRecordingGoThroughTheBrowsersProxy) {
    test::ScriptedHttpServer proxy;
    ASSERT_TRUE(proxy.Listen());
    const registry::Key settings =
        registry::Key::Create(registry::Hive::CurrentUser, kInternetSettingsKey);
    ASSERT_TRUE(settings.SetDword("ProxyEnable", 1));
    ASSERT_TRUE(settings.SetString("ProxyServer", "127.0.0.1:" + std::to_string(proxy.Port())));
    // Before the engine's first use in this process.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "");
    // The registry values must be in place by now: the options are read from them during this call
    // and reach the engine through the environment variable checked next.
    PrepareEngine(EngineOptionsFromSettings());
    ASSERT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--proxy-server=127.0.0.1:"));

    const QByteArray page = "<html><head><title>proxied</title></head><body>p</body></html>";
    proxy.On("http://kavo-proxied.test/page",
             test::ServerScript::Response(200,
                                          {{"Content-Type", "text/html"},
                                           {"Content-Length", QByteArray::number(page.size())}},
                                          page));
    BrowserOptions options;
    options.offTheRecord = true;
    BrowserProcess process(options);
    PageRecorderOptions recording;
    recording.cacheDir = test::MakeTempDir("cache");
    auto* recorder = new PageRecorder(process, recording);
    bool recorded = false;
    // Connected before the window opens, so the report of the first page cannot be missed.
    QObject::connect(recorder, &PageRecorder::recorded, recorder,
                     [&](const QUrl&, bool stored) { recorded = stored; });

    BrowserWindow* window =
        process.OpenWindow(QUrl(QStringLiteral("http://kavo-proxied.test/page")));
    // This title exists only in the proxy's scripted reply, so seeing it shows that the page came
    // that way.
    ASSERT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("proxied"); }));
    // Waiting for the recorder too keeps the request count below from being taken before its own
    // fetch has arrived.
    ASSERT_TRUE(WaitUntil([&] { return recorded; }));
    const auto requests = proxy.RequestsFor("http://kavo-proxied.test/page");
    ASSERT_EQ(requests.size(), 2u);  // the engine's and the recorder's
    // The entry is found under the page's URL, not under the proxy's address.
    EXPECT_TRUE(recorder->Cache().FindEntry("http://kavo-proxied.test/page").has_value());
}

}  // namespace
}  // namespace kavo::browser
