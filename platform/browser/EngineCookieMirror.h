#pragma once

#include <QNetworkCookieJar>
#include <QUrl>
#include <string>
#include <vector>

class QWebEngineCookieStore;

namespace kavo::browser {

// The engine's cookies, kept in step through its cookie store. Answers to requests the browser
// makes itself add none (the engine already took or refused the page's cookies).
class EngineCookieMirror : public QNetworkCookieJar {
  public:
    EngineCookieMirror(QWebEngineCookieStore* store, QObject* parent);
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }

    // The cookies a request to `url` would carry, as lines of the Netscape cookie file (domain,
    // subdomains flag, path, secure flag, expiry, name, value), so that a download client sends
    // each only where it belongs. Cookies that cannot be written on such a line are left out.
    std::vector<std::string> NetscapeLinesFor(const QUrl& url) const;
};

}  // namespace kavo::browser
