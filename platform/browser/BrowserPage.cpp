#include "platform/browser/BrowserPage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QJsonArray>
#include <QWebChannel>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include "platform/browser/DiscardedWindows.h"
#include "platform/browser/FormPost.h"
#include "platform/browser/InputGate.h"
#include "platform/browser/PageDialogs.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::browser {

namespace {

// How long the top page may take, after the engine finished loading, to report its own load.
constexpr int kCompleteFallbackMs = 3000;

// A string as a JavaScript literal.
QString JsonString(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

FrameId FrameOf(const QJsonObject& message) {
    FrameId frame;
    for (const QJsonValue& key : message.value(QStringLiteral("path")).toArray()) {
        frame.path << key.toString();
    }
    return frame;
}

}  // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, InputGate* gate, QObject* parent)
    : QWebEnginePage(profile, parent),
      bridge_(new PageBridge(this)),
      channel_(new QWebChannel(this)),
      gate_(gate),
      discarded_(new DiscardedWindows(this)) {
    channel_->registerObject(QStringLiteral("kavoBridge"), bridge_);
    setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    connect(bridge_, &PageBridge::message, this, &BrowserPage::OnMessage);
    connect(bridge_, &PageBridge::formPosted, this, [this](const QJsonObject& form) {
        const QString enctype = form.value(QStringLiteral("enctype")).toString();
        NavigationRequest post;
        post.url = QUrl(form.value(QStringLiteral("url")).toString());
        post.postData = FormPostBody(form.value(QStringLiteral("fields")).toArray(),
                                     form.value(QStringLiteral("charset")).toString(), enctype);
        post.headers =
            QStringLiteral("Content-Type: %1\r\n")
                .arg(enctype.isEmpty() ? QStringLiteral("application/x-www-form-urlencoded")
                                       : enctype);
        ownRequest_ = post;
    });
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::OnNewWindowRequested);
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        if (state_ == kComplete || state_ == kUninitialized) {
            state_ = kLoading;
        }
        if (!downloading_) {
            downloading_ = true;
            Q_EMIT downloadBegin();
        }
    });
    connect(this, &QWebEnginePage::loadFinished, this, &BrowserPage::OnLoadFinished);
    connect(this, &QWebEnginePage::titleChanged, this, &BrowserPage::titleChange);
    completeFallback_.setSingleShot(true);
    connect(&completeFallback_, &QTimer::timeout, this,
            [this] { TopComplete(topCompletePending_.value_or(url())); });
}

BrowserPage::~BrowserPage() = default;

void BrowserPage::NavigateTop(const QUrl& url, const QByteArray& postData, const QString& headers) {
    QWebEngineHttpRequest request(
        url, postData.isEmpty() ? QWebEngineHttpRequest::Get : QWebEngineHttpRequest::Post);
    if (!postData.isEmpty()) {
        request.setPostData(postData);
    }
    for (const QString& line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            request.setHeader(line.left(colon).trimmed().toLatin1(),
                              line.mid(colon + 1).trimmed().toLatin1());
        }
    }
    // What BeforeNavigate2 reports of this navigation (the engine tells only the URL).
    ownRequest_ = NavigationRequest{FrameId{}, url, 0, QString(), postData, headers, false};
    load(request);
}

QUrl BrowserPage::FrameUrl(const FrameId& frame) const {
    return frame.IsTop() ? url() : frameUrls_.value(frame.Key());
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (type == NavigationTypeRedirect) {
        return true;
    }
    NavigationRequest request;
    request.url = url;
    if (isMainFrame) {
        if (ownRequest_ && ownRequest_->url == url) {
            request = *ownRequest_;
        }
        ownRequest_.reset();
    }
    if (!isMainFrame) {
        // The engine does not say which frame navigates; the frame that last showed this URL is
        // the best guess, and a frame loading for the first time has none yet.
        for (auto it = frameUrls_.constBegin(); it != frameUrls_.constEnd(); ++it) {
            if (it.value() == url) {
                request.frame.path = it.key().split(QLatin1Char('/'));
                break;
            }
        }
        if (request.frame.IsTop()) {
            request.frame.path = QStringList{QStringLiteral("?")};
        }
    }
    Q_EMIT beforeNavigate(request);
    if (request.cancel) {
        return false;
    }
    if (isMainFrame && url.scheme() != QLatin1String("javascript")) {
        navigateCompleteSent_ = false;
        documentCompleteSent_ = false;
        frameUrls_.clear();
        framesLoading_.clear();
        topCompletePending_.reset();
        state_ = kLoading;
    }
    return true;
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString& message, int lineNumber,
                                           const QString& sourceID) {
    if (level == ErrorMessageLevel && message.startsWith(QLatin1String("Uncaught"))) {
        Q_EMIT scriptError(message, lineNumber, sourceID);
    }
}

void BrowserPage::javaScriptAlert(const QUrl&, const QString& message) {
    ShowScriptAlert(qobject_cast<QWidget*>(parent()), message);
}

bool BrowserPage::javaScriptConfirm(const QUrl&, const QString& message) {
    return ShowScriptConfirm(qobject_cast<QWidget*>(parent()), message);
}

bool BrowserPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}

void BrowserPage::OnMessage(const QJsonObject& message) {
    const QString type = message.value(QStringLiteral("t")).toString();
    const FrameId frame = FrameOf(message);
    const QUrl url(message.value(QStringLiteral("url")).toString());
    if (type == QLatin1String("input")) {
        if (gate_ != nullptr) {
            gate_->OnInputHandled(message.value(QStringLiteral("opens")).toInt());
        }
    } else if (type == QLatin1String("doc")) {
        if (frame.IsTop()) {
            TopDocument(url);
        } else {
            frameUrls_.insert(frame.Key(), url);
            framesLoading_.insert(frame.Key());
            Q_EMIT navigateComplete(frame, url);
        }
    } else if (type == QLatin1String("ready")) {
        if (frame.IsTop() && state_ < kInteractive) {
            state_ = kInteractive;
        }
    } else if (type == QLatin1String("complete")) {
        if (frame.IsTop()) {
            // Frames relay through their parents and may still be on their way; the top page
            // completes after every frame that began a document.
            if (framesLoading_.isEmpty()) {
                TopComplete(url);
            } else {
                topCompletePending_ = url;
                completeFallback_.start(kCompleteFallbackMs);
            }
        } else {
            frameUrls_.insert(frame.Key(), url);
            framesLoading_.remove(frame.Key());
            Q_EMIT documentComplete(frame, url);
            if (topCompletePending_ && framesLoading_.isEmpty()) {
                TopComplete(*topCompletePending_);
            }
        }
    } else if (type == QLatin1String("scriptnav")) {
        RunScriptAddress(frame, message.value(QStringLiteral("url")).toString(),
                         message.value(QStringLiteral("secret")).toString());
    } else if (type == QLatin1String("mousedown")) {
        const QString token = message.value(QStringLiteral("token")).toString();
        const DomRef document{
            token, message.value(QStringLiteral("doc")).toInt(), QStringLiteral("document"), {}};
        const DomRef source{
            token, message.value(QStringLiteral("src")).toInt(), QStringLiteral("element"), {}};
        Q_EMIT documentMouseDown(document, message.value(QStringLiteral("button")).toInt(), source);
    }
}

void BrowserPage::RunScriptAddress(const FrameId& frame, const QString& address,
                                   const QString& secret) {
    NavigationRequest request;
    request.frame = frame;
    request.url = QUrl(address);
    Q_EMIT beforeNavigate(request);
    if (request.cancel) {
        return;
    }
    const QJsonArray keys = QJsonArray::fromStringList(frame.path);
    const QString call =
        QStringLiteral("window.__kavo && window.__kavo.runScriptAddress(%1, %2, %3)")
            .arg(QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact)),
                 JsonString(address), JsonString(secret));
    runJavaScript(call, QWebEngineScript::ApplicationWorld);
}

void BrowserPage::TopDocument(const QUrl& url) {
    if (navigateCompleteSent_) {
        return;
    }
    navigateCompleteSent_ = true;
    if (state_ < kLoaded) {
        state_ = kLoaded;
    }
    Q_EMIT navigateComplete(FrameId{}, url.isEmpty() ? this->url() : url);
}

void BrowserPage::TopComplete(const QUrl& completed) {
    // A copy: the caller may pass the pending URL that is reset here.
    const QUrl url = completed;
    completeFallback_.stop();
    topCompletePending_.reset();
    if (documentCompleteSent_) {
        return;
    }
    TopDocument(url);
    documentCompleteSent_ = true;
    state_ = kComplete;
    if (downloading_) {
        downloading_ = false;
        Q_EMIT downloadComplete();
    }
    Q_EMIT documentComplete(FrameId{}, url.isEmpty() ? this->url() : url);
}

void BrowserPage::OnLoadFinished(bool ok) {
    if (!ok && !navigateCompleteSent_) {
        // Stopped or failed before a document came: the download ends without a document.
        if (downloading_) {
            downloading_ = false;
            Q_EMIT downloadComplete();
        }
        if (state_ != kComplete) {
            state_ = kComplete;
        }
        return;
    }
    if (!documentCompleteSent_ && !completeFallback_.isActive()) {
        completeFallback_.start(kCompleteFallbackMs);
    } else if (downloading_) {
        downloading_ = false;
        Q_EMIT downloadComplete();
    }
}

void BrowserPage::OnNewWindowRequested(QWebEngineNewWindowRequest& engineRequest) {
    if (gate_ != nullptr) {
        gate_->BeforeWindowRequest();
    }
    NewWindowRequest request;
    request.url = engineRequest.requestedUrl();
    request.userInitiated = engineRequest.isUserInitiated();
    Q_EMIT newWindow(request, &engineRequest);
    if (!request.cancel && opener_) {
        opener_(request, engineRequest);
    } else if (request.cancel && !request.openedElsewhere) {
        IgnoreFailure(discarded_->Take(engineRequest),
                      "a window not taken the engine closes itself");
    }
    if (gate_ != nullptr) {
        gate_->AfterWindowRequest();
    }
}

}  // namespace kavo::browser
