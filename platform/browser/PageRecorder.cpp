/*
 * Fetches the http and https documents that the windows complete a second time and puts the
 * answers into the URL cache. Control runs from a page's documentComplete through Record, which
 * starts a request dressed like the engine's own, to OnFinished, which decides whether the bytes
 * are stored and emits recorded. The set pending_ links the two ends: an address goes in before
 * the request and comes out when the reply finishes, with or without success. Cookies come from
 * the engine's store and the proxy from the browser settings.
 */
#include "platform/browser/PageRecorder.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserSettingsApplier.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/EngineCookieMirror.h"
#include "platform/inet/HttpDate.h"

namespace kavo::browser {

namespace {

bool IsLoopback(const QString& host) {
    const QHostAddress address(host);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           (!address.isNull() && address.isLoopback());
}

// The browser's proxy for plain and secure pages: "host:port" for both, or the "http=" and
// "https=" entries of a per-scheme list.
class SettingsProxyFactory : public QNetworkProxyFactory {
  public:
    explicit SettingsProxyFactory(const std::string& rules) {
        const QString text = QString::fromStdString(rules);
        for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // An entry without "=" serves both schemes, and a later entry overrides an earlier
            // one: "a:80;https=b:443" leaves http on a and moves https to b.
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            const QString scheme = eq < 0 ? QString() : entry.left(eq).trimmed().toLower();
            const QString server = eq < 0 ? entry.trimmed() : entry.mid(eq + 1).trimmed();
            const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
            // The server is split at its last colon. An entry with no colon, or with nothing
            // before it, is dropped, and its scheme keeps what it had, at first no proxy.
            if (colon <= 0) {
                continue;
            }
            const QNetworkProxy proxy(QNetworkProxy::HttpProxy, server.left(colon),
                                      server.mid(colon + 1).toUShort());
            if (scheme.isEmpty() || scheme == QLatin1String("http")) {
                http_ = proxy;
            }
            if (scheme.isEmpty() || scheme == QLatin1String("https")) {
                https_ = proxy;
            }
        }
    }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (IsLoopback(query.peerHostName())) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return {query.protocolTag() == QLatin1String("https") ? https_ : http_};
    }

  private:
    QNetworkProxy http_{QNetworkProxy::NoProxy};
    QNetworkProxy https_{QNetworkProxy::NoProxy};
};

bool Recordable(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

PageRecorder::PageRecorder(BrowserProcess& process, PageRecorderOptions options)
    : QObject(&process),
      process_(process),
      options_(std::move(options)),
      cache_(options_.cacheDir, options_.cacheSizeCap),
      net_(new QNetworkAccessManager(this)),
      cookies_(new EngineCookieMirror(process.Profile()->cookieStore(), this)) {
    net_->setCookieJar(cookies_);
    // setCookieJar made the manager the jar's parent; this takes the ownership back to the
    // recorder.
    cookies_->setParent(this);
    net_->setProxyFactory(new SettingsProxyFactory(ReadBrowserSettings().proxy));
    net_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    net_->setTransferTimeout(options_.timeoutMs);
    process_.AddWindowSetup([this](BrowserWindow& window) { Watch(window); });
}

PageRecorder::~PageRecorder() = default;

void PageRecorder::Watch(BrowserWindow& window) {
    connect(window.Page(), &BrowserPage::documentComplete, this,
            [this](const FrameId&, const QUrl& url) { Record(url); });
}

void PageRecorder::Record(const QUrl& shown) {
    // The fragment never goes to the server, so "page.html#a" and "page.html" count as one
    // document.
    QUrl url = shown.adjusted(QUrl::RemoveFragment);
    // An address that is skipped here gives no recorded signal.
    if (!Recordable(url) || pending_.contains(url)) {
        return;
    }
    pending_.insert(url);
    QNetworkRequest request(url);
    QWebEngineProfile* profile = process_.Profile();
    request.setHeader(QNetworkRequest::UserAgentHeader, profile->httpUserAgent());
    if (!profile->httpAcceptLanguage().isEmpty()) {
        request.setRawHeader("Accept-Language", profile->httpAcceptLanguage().toLatin1());
    }
    // The engine sends no cookies while they are refused; nor does the recorder.
    const BrowserSettingsApplier* applier = process_.findChild<BrowserSettingsApplier*>();
    const BrowserSettings settings =
        applier != nullptr ? applier->Current() : ReadBrowserSettings();
    if (!settings.firstPartyCookies) {
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    }
    // Whatever the network layer keeps for itself, the store gets the server's answer.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = net_->get(request);
    const std::uint64_t limit = options_.pageLimit;
    // Stops an answer whose declared length is over the limit before its body is taken in. Not
    // every answer declares one, hence the running count below.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > limit) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit](qint64 received, qint64) {
                // The sign is tested first because a negative count would turn into a huge
                // unsigned one.
                if (received > 0 && static_cast<std::uint64_t>(received) > limit) {
                    // abort() makes the reply finish with an error, so OnFinished still runs and
                    // clears pending_.
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { OnFinished(reply, url); });
}

void PageRecorder::OnFinished(QNetworkReply* reply, const QUrl& url) {
    // deleteLater, not delete: this runs inside a signal of the reply itself.
    reply->deleteLater();
    // Cleared before recorded is emitted, so a handler may call Record for the same address again.
    pending_.remove(url);
    bool stored = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray cacheControl = reply->rawHeader("Cache-Control").toLower();
    if (reply->error() == QNetworkReply::NoError && status == 200 &&
        !cacheControl.contains("no-store")) {
        const QByteArray body = reply->readAll();
        if (static_cast<std::uint64_t>(body.size()) <= options_.pageLimit) {
            const QByteArray modified = reply->rawHeader("Last-Modified");
            // The key is the address asked for, without its fragment, even when a redirect led
            // elsewhere.
            const std::string key = url.toString(QUrl::FullyEncoded).toStdString();
            stored = cache_.PutEntry(key, std::string_view(body.constData(), body.size()),
                                     inet::ParseHttpDate(modified.toStdString()));
        }
    }
    Q_EMIT recorded(url, stored);
}

}  // namespace kavo::browser
