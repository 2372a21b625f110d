// A file the engine would download goes to the suite's downloader, with the page's cookies.
#include "platform/browser/DownloadHandoff.h"

#include <gtest/gtest.h>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::ServerScript;
using test::WaitUntil;

// Clicks a link to an attachment in a real page and checks what DownloadHandoff passes to the
// launcher function it was given. The launcher keeps every call as a Launch and answers with
// launcherWorks, so the first click takes the path of a started downloader and the second, after
// the flag is turned off, the path that ends in a message box.
struct Launch {
    QUrl url;
    std::vector<std::string> cookies;
};

TEST(DownloadHandoffTest, AFileLinkGoesToTheDownloaderWithThePagesCookies) {
    test::BrowserFixture f;
    ui::MessageBoxRecorder boxes;
    ui::SetMessageBoxService(&boxes);
    std::vector<Launch> launched;
    bool launcherWorks = true;
    // The launcher holds both locals by reference, so changing launcherWorks later affects this
    // same handoff.
    new DownloadHandoff(f.Process(), [&](const QUrl& url, const std::vector<std::string>& c) {
        launched.push_back({url, c});
        return launcherWorks;
    });
    f.Page("/start", "<html><body><a id='dl' href='/files/report.pdf?v=1'>report</a></body></html>",
           {{"Set-Cookie", "sid=abc123; Path=/"}});
    f.Server().On("/files/report.pdf?v=1",
                  ServerScript::Response(200,
                                         {{"Content-Type", "application/octet-stream"},
                                          {"Content-Disposition", "attachment; filename=\"r.pdf\""},
                                          {"Content-Length", "5"}},
                                         "%PDF-"));
    BrowserWindow* window = f.OpenAndWait(f.Url("/start"));
    ASSERT_NE(window, nullptr);
    // The comma expression makes the script's result 1 instead of the undefined that click()
    // returns.
    const QString click = QStringLiteral("document.getElementById('dl').click(), 1");
    window->Page()->Bridge().Evaluate(click);
    ASSERT_TRUE(WaitUntil([&] { return launched.size() == 1; }));
    EXPECT_EQ(launched[0].url, f.Url("/files/report.pdf?v=1"));
    // One line of a Netscape cookie file, with tabs between domain, subdomain flag, path, secure
    // flag, expiry, name and value. The expiry is 0 because the cookie was set without one.
    EXPECT_EQ(launched[0].cookies,
              std::vector<std::string>{"127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc123"});
    EXPECT_EQ(boxes.count(), 0u);
    // The page stays where it was.
    EXPECT_EQ(window->Page()->url(), f.Url("/start"));

    // A downloader that cannot be started is told, with the address.
    launcherWorks = false;
    window->Page()->Bridge().Evaluate(click);
    ASSERT_TRUE(WaitUntil([&] { return boxes.count() == 1; }));
    // The recorded text is in the ANSI code page, so it is turned into UTF-8 before the
    // comparison.
    EXPECT_EQ(text::ToUtf8(boxes.last().text),
              f.Url("/files/report.pdf?v=1").toDisplayString().toStdString() +
                  "の\nダウンロードに失敗しました。");
    EXPECT_EQ(text::ToUtf8(boxes.last().caption), "ダウンロードエラー");
    // Taken out before boxes goes out of scope.
    ui::SetMessageBoxService(nullptr);
}

}  // namespace
}  // namespace kavo::browser
