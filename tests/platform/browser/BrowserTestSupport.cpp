/*
 * Runs a real browser process against a local scripted HTTP server, so that tests can load pages
 * and see which events they raise. The engine is prepared while the program's static objects are
 * set up; each fixture then starts its server and its process. Tests script pages first, then open
 * a window on them, and every window opened that way gets a log that turns the page's signals into
 * text lines. Loading counts as finished when the top frame reports DocumentComplete, and the
 * waits serve events until then or until they time out.
 */
#include "tests/platform/browser/BrowserTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <algorithm>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"

namespace kavo::test {

namespace {

// The engine takes its switches and the shared GL contexts only before the application object,
// which the test main creates.
[[maybe_unused]] const bool g_engine_prepared = [] {
    browser::PrepareEngine();
    return true;
}();

QString FrameName(const browser::FrameId& frame) {
    return frame.IsTop() ? QStringLiteral("top") : frame.Key();
}

}  // namespace

// The slots write to this object but are tied to the lifetime of `page`, so the log has to outlive
// the page or at least its last signal.
EventLog::EventLog(browser::BrowserPage* page) {
    using browser::BrowserPage;
    QObject::connect(page, &BrowserPage::beforeNavigate, page,
                     [this](browser::NavigationRequest& r) {
                         lines << QStringLiteral("BeforeNavigate2 %1 %2")
                                      .arg(FrameName(r.frame), r.url.toString());
                     });
    QObject::connect(
        page, &BrowserPage::navigateComplete, page,
        [this](const browser::FrameId& f, const QUrl& u) {
            lines << QStringLiteral("NavigateComplete2 %1 %2").arg(FrameName(f), u.toString());
        });
    QObject::connect(
        page, &BrowserPage::documentComplete, page,
        [this](const browser::FrameId& f, const QUrl& u) {
            lines << QStringLiteral("DocumentComplete %1 %2").arg(FrameName(f), u.toString());
        });
    QObject::connect(page, &BrowserPage::downloadBegin, page,
                     [this] { lines << QStringLiteral("DownloadBegin"); });
    QObject::connect(page, &BrowserPage::downloadComplete, page,
                     [this] { lines << QStringLiteral("DownloadComplete"); });
    QObject::connect(page, &BrowserPage::newWindow, page,
                     [this](browser::NewWindowRequest& r, QWebEngineNewWindowRequest*) {
                         lines << QStringLiteral("NewWindow2 %1").arg(r.url.toString());
                     });
}

QStringList EventLog::With(const QString& prefix) const {
    QStringList out;
    for (const QString& l : lines) {
        if (l.startsWith(prefix)) {
            out << l;
        }
    }
    return out;
}

BrowserFixture::BrowserFixture(browser::BrowserOptions options) {
    // A constructor has no result to report a failure with, so the test program is ended here.
    if (!server_.Listen()) {
        qFatal("cannot listen");
    }
    if (options.platformDir.isEmpty()) {
        options.platformDir = QString::fromStdString((TestHome() / "kavo-platform").string());
    }
    // Set whatever the caller asked for, while a platform directory given by the caller is kept.
    options.offTheRecord = true;
    process_ = std::make_unique<browser::BrowserProcess>(options);
}

BrowserFixture::~BrowserFixture() {
    // The process goes before the logs, because pages that are closing may still raise signals
    // that write to them.
    process_.reset();
    logs_.clear();
    // Let the engine finish closing the pages before the next test starts.
    ServeEventsFor(50);
}

void BrowserFixture::Page(const QByteArray& path, const QByteArray& html,
                          const HttpHeaders& extra) {
    HttpHeaders headers = {{"Content-Type", "text/html; charset=utf-8"},
                           {"Content-Length", QByteArray::number(html.size())}};
    // The extra headers are added after the two standard ones and do not replace them.
    headers.insert(headers.end(), extra.begin(), extra.end());
    server_.On(path, ServerScript::Response(200, headers, html));
}

QUrl BrowserFixture::Url(const QByteArray& path) const {
    return QUrl(QString::fromStdString(server_.Url(path.toStdString())));
}

browser::BrowserWindow* BrowserFixture::OpenAndWait(const QUrl& url, EventLog** log) {
    // The window is opened without an address so that the log is connected before navigation
    // starts; otherwise the first events could be lost.
    browser::BrowserWindow* window = process_->OpenWindow();
    logs_.push_back(std::make_unique<EventLog>(window->Page()));
    EventLog* events = logs_.back().get();
    if (log != nullptr) {
        *log = events;
    }
    window->Navigate(url);
    // Naming the top frame keeps a finished subframe from ending the wait.
    const QString done = QStringLiteral("DocumentComplete top ");
    if (!WaitUntil([&] { return !events->With(done).isEmpty(); })) {
        return nullptr;
    }
    return window;
}

bool BrowserFixture::NavigateAndWait(browser::BrowserWindow* window, const QUrl& url) {
    // Uses a flag of its own, since a log of this window may already hold a DocumentComplete from
    // an earlier page.
    bool done = false;
    auto c = QObject::connect(window->Page(), &browser::BrowserPage::documentComplete, window,
                              [&](const browser::FrameId& f, const QUrl&) {
                                  if (f.IsTop()) {
                                      done = true;
                                  }
                              });
    window->Navigate(url);
    const bool ok = WaitUntil([&] { return done; });
    // The slot refers to the local `done`, so it must be gone before this function returns, also
    // after a timeout.
    QObject::disconnect(c);
    return ok;
}

}  // namespace kavo::test
