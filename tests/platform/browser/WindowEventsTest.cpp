// The browser window, its page events and their order, cancelling, new windows.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QWebEngineView>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/Window.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::BrowserFixture;
using test::EventLog;
using test::WaitUntil;

// Drives real browser windows against pages served by the fixture and checks what windows, pages
// and the process report. A test registers its pages by path, then opens a window: OpenAndWait for
// a finished load, or OpenWindow and Navigate when a handler must be connected before the page
// runs. Page events end up as text lines of the form "name frame url", which the order tests
// compare. Results come in through the event loop, so checks that depend on a load or a signal
// stand behind WaitUntil or one of the waiting helpers.
TEST(BrowserWindowTest, TopPageEventsComeInTheOldOrder) {
    BrowserFixture f;
    f.Page("/a", "<html><head><title>A page</title></head><body>text</body></html>");
    EventLog* log = nullptr;
    BrowserWindow* w = f.OpenAndWait(f.Url("/a"), &log);
    ASSERT_NE(w, nullptr);
    const QString url = f.Url("/a").toString();
    // Title changes have no fixed place among the other events, so they are left out. The rest is
    // compared as a whole list, so an extra or repeated event fails as surely as a missing one.
    QStringList order;
    for (const QString& l : log->lines) {
        if (!l.startsWith(QLatin1String("TitleChange"))) {
            order << l;
        }
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("BeforeNavigate2 top ") + url,
                                  QStringLiteral("DownloadBegin"),
                                  QStringLiteral("NavigateComplete2 top ") + url,
                                  QStringLiteral("DownloadComplete"),
                                  QStringLiteral("DocumentComplete top ") + url}));
    EXPECT_EQ(w->Page()->State(), BrowserPage::kComplete);
    EXPECT_FALSE(w->Page()->Busy());
    EXPECT_EQ(WindowClass(w), kBrowserWindowClass);
    // The content window may turn up after the load has finished, so it is waited for before the
    // exact pointer is compared.
    ASSERT_TRUE(WaitUntil([&] { return FindDescendant(w, kContentWindowClass) != nullptr; }));
    EXPECT_EQ(FindDescendant(w, kContentWindowClass), w->ContentWindow());
    // Handle and widget must lead back to each other, because callers that find a window by class
    // hold only its handle.
    EXPECT_EQ(WidgetOf(HandleOf(w)), w);
    const auto frames = TopLevelWindows(kBrowserWindowClass);
    EXPECT_NE(std::find(frames.begin(), frames.end(), w), frames.end());
}

TEST(BrowserWindowTest, FramesReportBeforeTheTopPageCompletes) {
    BrowserFixture f;
    f.Page("/top",
           "<html><body><iframe src='/f1'></iframe><iframe src='/f2'></iframe></body></html>");
    f.Page("/f1", "<html><body>one<iframe src='/inner'></iframe></body></html>");
    f.Page("/f2", "<html><body>two</body></html>");
    f.Page("/inner", "<html><body>inner</body></html>");
    EventLog* log = nullptr;
    ASSERT_NE(f.OpenAndWait(f.Url("/top"), &log), nullptr);
    // Four documents load: the top page, its two frames, and the one nested in /f1. The order
    // among the three frames is left open; what counts is that the top page comes last.
    const QStringList done = log->With(QStringLiteral("DocumentComplete"));
    ASSERT_EQ(done.size(), 4) << log->lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(done.last().startsWith(QLatin1String("DocumentComplete top ")));
    QStringList frameKeys;
    // Leaves out the top page and takes the second word of each line, so "DocumentComplete KEY
    // URL" gives KEY.
    for (const QString& l : done.mid(0, 3)) {
        frameKeys << l.section(QLatin1Char(' '), 1, 1);
    }
    frameKeys.sort();
    EXPECT_EQ(frameKeys.size(), 3);
    // removeDuplicates returns how many entries it took out, so 0 means three distinct keys.
    EXPECT_EQ(frameKeys.removeDuplicates(), 0);
    // The inner frame is named through its parent frame.
    EXPECT_TRUE(log->Has(
        QStringLiteral("DocumentComplete %1 %2")
            .arg(frameKeys.filter(QStringLiteral("/")).value(0), f.Url("/inner").toString())))
        << log->lines.join(QLatin1Char('\n')).toStdString();
    // Each frame's NavigateComplete2 comes before its DocumentComplete.
    for (const QString& key : frameKeys) {
        // The key is escaped because it is matched as plain text. The space after it keeps a key
        // from also matching a longer key that begins with the same text, as a nested frame's may.
        const auto nav = log->lines.indexOf(
            QRegularExpression(QStringLiteral("^NavigateComplete2 ") +
                               QRegularExpression::escape(key) + QStringLiteral(" .*")));
        const auto doc = log->lines.indexOf(
            QRegularExpression(QStringLiteral("^DocumentComplete ") +
                               QRegularExpression::escape(key) + QStringLiteral(" .*")));
        // indexOf gives -1 for a missing line, and -1 would pass the comparison below, so presence
        // is checked first.
        EXPECT_GE(nav, 0);
        EXPECT_LT(nav, doc);
    }
}

TEST(BrowserWindowTest, CancelledNavigationNeverLeaves) {
    BrowserFixture f;
    f.Page("/start", "<html><body><a id=l href='/blocked'>go</a></body></html>");
    f.Page("/blocked", "<html><body>blocked</body></html>");
    f.Page("/other", "<html><body>other</body></html>");
    BrowserWindow* w = f.OpenAndWait(f.Url("/start"));
    ASSERT_NE(w, nullptr);
    int cancelled = 0;
    // The request comes by reference, so the cancel flag set here gets back to the page that
    // emitted the signal.
    QObject::connect(w->Page(), &BrowserPage::beforeNavigate, w, [&](NavigationRequest& r) {
        if (r.url.path() == QLatin1String("/blocked")) {
            r.cancel = true;
            ++cancelled;
        }
    });
    w->Navigate(f.Url("/blocked"));
    // The first attempt must have reached the handler before the second starts, so that the counts
    // 1 and 2 each stand for one attempt.
    ASSERT_TRUE(WaitUntil([&] { return cancelled == 1; }));
    // A page's own navigation is cancelled as well.
    w->Page()->runJavaScript(QStringLiteral("location.href='/blocked'"));
    ASSERT_TRUE(WaitUntil([&] { return cancelled == 2; }));
    // A full load of another page gives a wrongly released request time to reach the server, so
    // the empty list below is not merely checked too early. It also shows that the window still
    // navigates after two cancels.
    ASSERT_TRUE(f.NavigateAndWait(w, f.Url("/other")));
    EXPECT_TRUE(f.Server().RequestsFor("/blocked").empty());
    EXPECT_EQ(w->Page()->url(), f.Url("/other"));
}

TEST(BrowserWindowTest, PageOpensANewTopLevelWindowUnlessCancelled) {
    // Each pass builds its own fixture, so window counts and server requests start afresh: one
    // window is expected when cancelled, two when allowed.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "allowed");
        BrowserFixture f;
        f.Page("/opener", "<html><body onload=\"window.open('/popup')\">x</body></html>");
        f.Page("/popup", "<html><body>popup</body></html>");
        // The page calls window.open from onload, so the handler has to be connected before the
        // first navigation. Waiting for the load first could miss the request.
        BrowserWindow* w = f.Process().OpenWindow();
        int requests = 0;
        QObject::connect(w->Page(), &BrowserPage::newWindow, w,
                         [&](NewWindowRequest& r, QWebEngineNewWindowRequest*) {
                             ++requests;
                             EXPECT_EQ(r.url, f.Url("/popup"));
                             r.cancel = cancel;
                         });
        w->Navigate(f.Url("/opener"));
        ASSERT_TRUE(WaitUntil([&] { return requests == 1; }));
        if (cancel) {
            // Works as a barrier, as in the cancelled navigation test. It runs onload again and so
            // may raise the request count past 1, which is why the wait for exactly 1 comes before
            // it.
            ASSERT_TRUE(f.NavigateAndWait(w, f.Url("/opener")));
            EXPECT_EQ(f.Process().Windows().size(), 1u);
            EXPECT_TRUE(f.Server().RequestsFor("/popup").empty());
        } else {
            // The new window joins the list before its page has loaded, hence one wait for the
            // window and another for its address. The test relies on the newest window being last
            // in the list.
            ASSERT_TRUE(WaitUntil([&] { return f.Process().Windows().size() == 2; }));
            BrowserWindow* popup = f.Process().Windows().back();
            ASSERT_TRUE(WaitUntil([&] { return popup->Page()->url() == f.Url("/popup"); }));
            EXPECT_EQ(WindowClass(popup), kBrowserWindowClass);
        }
    }
}

TEST(BrowserWindowTest, AddressBarOpensAddressesAndSearchesOtherText) {
    BrowserFixture f;
    f.Page("/typed", "<html><body>typed</body></html>");
    f.Page("/find?q=two%20words", "<html><body>found</body></html>");
    BrowserWindow* w = f.Process().OpenWindow();
    QString seen;
    // The translator records what it was given and returns the address to open. For "two words"
    // that address ends in "/find?q=two%20words", the path registered above.
    w->SetAddressTranslator([&](const QString& text) {
        seen = text;
        return f.Url("/find?q=").toString() + QString::fromLatin1(QUrl::toPercentEncoding(text));
    });
    w->OpenTypedText(f.Url("/typed").toString());
    ASSERT_TRUE(WaitUntil([&] { return w->Page()->url() == f.Url("/typed"); }));
    // A full address is opened as it stands, without asking the translator.
    EXPECT_TRUE(seen.isEmpty());
    w->AddressBar()->setText(QStringLiteral("two words"));
    // Setting the text does not navigate; emitting the signal stands for pressing Enter and runs
    // the window's own handler.
    Q_EMIT w->AddressBar()->returnPressed();
    ASSERT_TRUE(WaitUntil([&] { return !f.Server().RequestsFor("/find?q=two%20words").empty(); }));
    EXPECT_EQ(seen, QStringLiteral("two words"));
}

TEST(BrowserWindowTest, FavoritesAreUrlFiles) {
    BrowserFixture f;
    f.Page("/fav", "<html><head><title>My: page</title></head><body>x</body></html>");
    BrowserWindow* w = f.OpenAndWait(f.Url("/fav"));
    ASSERT_NE(w, nullptr);
    // The title can arrive after the load is complete, and the favorite's file name is made from
    // it.
    ASSERT_TRUE(WaitUntil([&] { return w->Page()->title() == QLatin1String("My: page"); }));
    const QString path = w->AddToFavorites();
    ASSERT_FALSE(path.isEmpty());
    // A colon becomes an underscore and the space stays, so "My: page" is stored as "My_
    // page.url".
    EXPECT_TRUE(path.endsWith(QLatin1String("/Favorites/My_ page.url")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the CRLF line ends are compared byte for byte.
    EXPECT_EQ(file.readAll(), "[InternetShortcut]\r\nURL=" + f.Url("/fav").toEncoded() + "\r\n");
}

TEST(BrowserWindowTest, TheProcessKnowsWhenItsLastWindowHasGone) {
    BrowserFixture f;
    BrowserProcess& process = f.Process();
    // Counting from the number already open keeps the test independent of what the fixture starts
    // with. From 0, the sizes recorded at the two closes are 1 and 0.
    const std::size_t before = process.Windows().size();
    QPointer<BrowserWindow> one = process.OpenWindow();
    QPointer<BrowserWindow> two = process.OpenWindow();
    std::vector<std::size_t> leftAtEachClose;
    QObject::connect(&process, &BrowserProcess::windowClosed, &process,
                     [&] { leftAtEachClose.push_back(process.Windows().size()); });
    one->close();
    // A QPointer turns null when its object is destroyed, so this waits for the real end of the
    // window and not just for it to be hidden. Closing the second one afterwards fixes the order
    // of the two records.
    ASSERT_TRUE(WaitUntil([&] { return one == nullptr; }));
    two->close();
    ASSERT_TRUE(WaitUntil([&] { return two == nullptr; }));
    // Told while the window is being destroyed, the list no longer holds it.
    EXPECT_EQ(leftAtEachClose, (std::vector<std::size_t>{before + 1, before}));
}

TEST(BrowserWindowTest, SpeaksJapanese) {
    BrowserFixture f;
    f.Page("/ja", "<html><head><title>t</title></head><body>x</body></html>");
    BrowserWindow* w = f.OpenAndWait(f.Url("/ja"));
    ASSERT_NE(w, nullptr);
    QStringList menus;
    for (QAction* menu : w->menuBar()->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, (QStringList{QStringLiteral(u"ファイル(&F)"), QStringLiteral(u"表示(&V)"),
                                  QStringLiteral(u"移動(&G)"), QStringLiteral(u"お気に入り(&A)")}));
    // The page's context menu is made of the engine's page actions.
    EXPECT_EQ(w->Page()->action(QWebEnginePage::Back)->text(), QStringLiteral(u"戻る(&B)"));
    // The icon text is the label without its mnemonic in parentheses.
    EXPECT_EQ(w->Page()->action(QWebEnginePage::Back)->iconText(), QStringLiteral(u"戻る"));
    EXPECT_EQ(w->Page()->action(QWebEnginePage::CopyLinkToClipboard)->text(),
              QStringLiteral(u"ショートカットのコピー(&T)"));
    // The window title is built from the page's title, here "t", and follows it with a delay.
    ASSERT_TRUE(
        WaitUntil([&] { return w->windowTitle() == QStringLiteral(u"t - Kavo ブラウザ"); }));
}

}  // namespace
}  // namespace kavo::browser
