/*
 * Feeds a cookie jar from the engine store's signals, so lookups by URL can use the jar's own
 * matching without asking the engine. Each match is then written as one tab-separated line.
 */
#include "platform/browser/EngineCookieMirror.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>

namespace kavo::browser {

EngineCookieMirror::EngineCookieMirror(QWebEngineCookieStore* store, QObject* parent)
    : QNetworkCookieJar(parent) {
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& c) { insertCookie(c); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { deleteCookie(c); });
    // Called after both connects: the stored cookies come back through cookieAdded, and any
    // announced before the connection would be missing from the jar.
    store->loadAllCookies();
}

std::vector<std::string> EngineCookieMirror::NetscapeLinesFor(const QUrl& url) const {
    std::vector<std::string> lines;
    for (const QNetworkCookie& cookie : cookiesForUrl(url)) {
        QString domain = cookie.domain();
        // Read before the fallback below: a cookie without a domain takes the URL's host and stays
        // "FALSE", while ".example.com" gives "TRUE".
        const bool subdomains = domain.startsWith(QLatin1Char('.'));
        if (domain.isEmpty()) {
            domain = url.host();
        }
        const QString path = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
        const qint64 expiry =
            cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
        const QByteArray fields[] = {domain.toUtf8(), path.toUtf8(), cookie.name(), cookie.value()};
        // A tab inside a value would shift the columns, and a line break would start a second
        // record.
        bool writable = !cookie.name().isEmpty();
        for (const QByteArray& field : fields) {
            writable =
                writable && !field.contains('\t') && !field.contains('\n') && !field.contains('\r');
        }
        if (!writable) {
            continue;
        }
        lines.push_back(fields[0].toStdString() + "\t" + (subdomains ? "TRUE" : "FALSE") + "\t" +
                        fields[1].toStdString() + "\t" + (cookie.isSecure() ? "TRUE" : "FALSE") +
                        "\t" + std::to_string(expiry) + "\t" + fields[2].toStdString() + "\t" +
                        fields[3].toStdString());
    }
    return lines;
}

}  // namespace kavo::browser
