#pragma once

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <functional>
#include <optional>

#include "platform/browser/BrowserEvents.h"
#include "platform/browser/PageBridge.h"

class QWebChannel;

namespace kavo::browser {

class DiscardedWindows;
class InputGate;

// The page of one browser window: turns the engine's callbacks and the frame scripts' messages
// into the browser events, in the order the old browser gave them.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
  public:
    enum ReadyState {
        kUninitialized = 0,
        kLoading = 1,
        kLoaded = 2,
        kInteractive = 3,
        kComplete = 4
    };

    // `gate` holds the content window's input reports (see InputGate); not owned.
    BrowserPage(QWebEngineProfile* profile, InputGate* gate, QObject* parent = nullptr);
    ~BrowserPage() override;

    PageBridge& Bridge() { return *bridge_; }
    InputGate* Gate() const { return gate_; }
    const DiscardedWindows& Discarded() const { return *discarded_; }

    ReadyState State() const { return state_; }
    bool Busy() const { return state_ != kComplete && state_ != kUninitialized; }

    // Navigates the top page without a Referer, optionally posting `postData` with `headers`
    // ("Name: value" lines).
    void NavigateTop(const QUrl& url, const QByteArray& postData = {}, const QString& headers = {});

    // Opens the window of a request that no handler of `newWindow` cancelled.
    using WindowOpener = std::function<void(const NewWindowRequest&, QWebEngineNewWindowRequest&)>;
    void SetWindowOpener(WindowOpener opener) { opener_ = std::move(opener); }

    // The URL a frame shows now, as its script last reported it.
    QUrl FrameUrl(const FrameId& frame) const;

  Q_SIGNALS:
    void beforeNavigate(kavo::browser::NavigationRequest& request);
    void navigateComplete(const kavo::browser::FrameId& frame, const QUrl& url);
    void documentComplete(const kavo::browser::FrameId& frame, const QUrl& url);
    void newWindow(kavo::browser::NewWindowRequest& request, QWebEngineNewWindowRequest* engine);
    void downloadBegin();
    void downloadComplete();
    void titleChange(const QString& title);
    void documentMouseDown(const kavo::browser::DomRef& document, int button,
                           const kavo::browser::DomRef& source);
    void scriptError(const QString& message, int line, const QString& source);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;
    // Script dialogs go through the message-box service (PageDialogs); there is no prompt box,
    // so `prompt` answers as if cancelled.
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                          const QString& defaultValue, QString* result) override;

  private:
    void OnMessage(const QJsonObject& message);
    void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
    // A "javascript:" address a frame's link asked for: BeforeNavigate2, then the frame runs it
    // unless that was cancelled.
    void RunScriptAddress(const FrameId& frame, const QString& address, const QString& secret);
    void TopDocument(const QUrl& url);
    void TopComplete(const QUrl& url);
    void OnLoadFinished(bool ok);

    PageBridge* bridge_;
    QWebChannel* channel_;
    InputGate* gate_;
    DiscardedWindows* discarded_;  // the windows no one opened, closed one at a time
    ReadyState state_ = kUninitialized;
    bool navigateCompleteSent_ = false;
    bool documentCompleteSent_ = false;
    bool downloading_ = false;
    bool ownNavigation_ = false;
    QTimer completeFallback_;
    QHash<QString, QUrl> frameUrls_;
    QSet<QString> framesLoading_;  // frames that began a document and have not completed it
    std::optional<QUrl> topCompletePending_;
    // What the engine does not tell of the next top-level navigation: the last NavigateTop, or
    // the form the top page just posted; used by the next request for that address.
    std::optional<NavigationRequest> ownRequest_;
    WindowOpener opener_;
};

}  // namespace kavo::browser
