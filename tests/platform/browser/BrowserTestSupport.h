#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/browser/BrowserEvents.h"
#include "platform/browser/BrowserProcess.h"

namespace kavo::browser {
class BrowserPage;
class BrowserWindow;
}  // namespace kavo::browser

namespace kavo::test {

// Records the events of one page as lines: "BeforeNavigate2 <frame> <url>", ...; frames are
// written "top" or by their key path.
class EventLog {
  public:
    explicit EventLog(browser::BrowserPage* page);
    QStringList lines;
    // Lines that start with `prefix`.
    QStringList With(const QString& prefix) const;
    bool Has(const QString& line) const { return lines.contains(line); }
};

// A browser process in the test home with a page server on 127.0.0.1.
class BrowserFixture {
  public:
    explicit BrowserFixture(browser::BrowserOptions options = {});
    ~BrowserFixture();

    ScriptedHttpServer& Server() { return server_; }
    browser::BrowserProcess& Process() { return *process_; }
    // Serves `html` at `path` (a text/html page).
    void Page(const QByteArray& path, const QByteArray& html, const HttpHeaders& extra = {});
    QUrl Url(const QByteArray& path) const;

    // Opens a window on `url` and waits for the top page's DocumentComplete.
    browser::BrowserWindow* OpenAndWait(const QUrl& url, EventLog** log = nullptr);
    // Navigates and waits for the next DocumentComplete of the top page.
    bool NavigateAndWait(browser::BrowserWindow* window, const QUrl& url);

  private:
    ScriptedHttpServer server_;
    std::unique_ptr<browser::BrowserProcess> process_;
    std::vector<std::unique_ptr<EventLog>> logs_;
};

}  // namespace kavo::test

// Readable test failures for Qt strings.
#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
