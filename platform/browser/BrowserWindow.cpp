/*
 * Builds one top-level browser window around an engine view and keeps the address bar, title and
 * status line in step with the signals of its page. Typed text ends in Navigate, which hands the
 * request to the page. The engine can replace the widget that takes the page's input, so
 * UpdateContentWindow looks it up again after child changes, address changes and loads, and passes
 * a new one to the input gate, the context menu and the listeners. However the window ends,
 * quitting is emitted once.
 */
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ReleaseContextMenu.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserTexts.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/InputGate.h"

namespace kavo::browser {

namespace {
const QString kWindowName = QStringLiteral(u"Kavo ブラウザ");
}  // namespace

BrowserWindow::BrowserWindow(BrowserProcess& process)
    : process_(process),
      gate_(new InputGate(this, process.Options().inputHoldLimitMs)),
      page_(nullptr),
      view_(nullptr),
      address_(new QLineEdit(this)),
      bandArea_(new QWidget(this)),
      explorerArea_(new QWidget(this)) {
    SetWindowClass(this, kBrowserWindowClass);
    HandleOf(this);
    // Closing deletes the window, so closeEvent and the destructor both run; quitSent_ keeps them
    // from announcing the end twice.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 768);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bands = new QVBoxLayout(bandArea_);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(0);
    auto* bars = new QVBoxLayout(explorerArea_);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    explorerArea_->hide();

    view_ = new QWebEngineView(central);
    page_ = new BrowserPage(process.Profile(), gate_, view_);
    view_->setPage(page_);
    NameActionsInJapanese(page_);
    view_->installEventFilter(this);
    contextMenu_ = new ReleaseContextMenu(view_);
    layout->addWidget(bandArea_);
    layout->addWidget(view_, 1);
    layout->addWidget(explorerArea_);
    setCentralWidget(central);

    auto* nav = addToolBar(QStringLiteral(u"アドレス"));
    nav->setMovable(false);
    nav->addAction(view_->pageAction(QWebEnginePage::Back));
    nav->addAction(view_->pageAction(QWebEnginePage::Forward));
    nav->addAction(view_->pageAction(QWebEnginePage::Reload));
    nav->addAction(view_->pageAction(QWebEnginePage::Stop));
    auto* addressLabel = new QLabel(QStringLiteral(u"アドレス(&D)"), nav);
    addressLabel->setBuddy(address_);
    addressLabel->setContentsMargins(6, 0, 4, 0);
    nav->addWidget(addressLabel);
    nav->addWidget(address_);
    connect(address_, &QLineEdit::returnPressed, this, [this] { OpenTypedText(address_->text()); });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        address_->setText(url.toDisplayString());
        UpdateContentWindow();
    });
    connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        // A page titled "News" gives "News - " followed by the window name; an empty title leaves
        // the name alone.
        setWindowTitle(title.isEmpty() ? kWindowName : title + QStringLiteral(" - ") + kWindowName);
    });
    connect(page_, &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { statusBar()->showMessage(url); });
    connect(page_, &QWebEnginePage::loadStarted, this, &BrowserWindow::UpdateContentWindow);
    connect(page_, &QWebEnginePage::loadFinished, this, &BrowserWindow::UpdateContentWindow);
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        statusBar()->showMessage(QStringLiteral(u"Web サイト %1 を開いています...")
                                     .arg(page_->requestedUrl().toDisplayString()));
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        statusBar()->showMessage(ok ? QStringLiteral(u"ページが表示されました")
                                    : QStringLiteral(u"ページを表示できません"));
    });
    connect(page_, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    page_->SetWindowOpener([this](const NewWindowRequest&, QWebEngineNewWindowRequest& engine) {
        BrowserWindow* window = process_.OpenWindow();
        // A window the page asked for with features of its own (window.open with a size, no
        // toolbar, ...) is a pop-up window without toolbars.
        window->SetPopup(engine.destination() == QWebEngineNewWindowRequest::InNewDialog);
        // Joins the engine's request to the new window's page. The pop-up flag is set by then,
        // before the page receives the requested content.
        engine.openIn(window->Page());
    });
    statusBar()->showMessage(QStringLiteral(u"完了"));
    BuildMenus();
    setWindowTitle(kWindowName);
}

BrowserWindow::~BrowserWindow() {
    // Covers a window deleted without a close event; one that was closed has the flag set already.
    if (!quitSent_) {
        quitSent_ = true;
        Q_EMIT quitting();
    }
}

QWidget* BrowserWindow::ContentWindow() const {
    return content_.data();
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        // A child just added may not be fully constructed, nor set as the focus proxy yet, so the
        // lookup waits for the event loop.
        QMetaObject::invokeMethod(this, &BrowserWindow::UpdateContentWindow, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void BrowserWindow::UpdateContentWindow() {
    QWidget* proxy = view_ == nullptr ? nullptr : view_->focusProxy();
    // Makes repeated calls cheap, since several signals lead here for the same widget. content_
    // turns null by itself when its widget is destroyed.
    if (proxy == content_.data()) {
        return;
    }
    content_ = proxy;
    if (proxy != nullptr) {
        // Class name, handle and report gate are in place before the signal below, so a listener
        // that looks for the widget finds it ready.
        SetWindowClass(proxy, kContentWindowClass);
        HandleOf(proxy);
        SetContentReportGate(proxy, gate_, &InputGate::PostThroughGate);
    }
    contextMenu_->SetContentWindow(proxy);
    gate_->SetContentWindow(proxy);
    Q_EMIT contentWindowChanged(proxy);
}

void BrowserWindow::Navigate(const QUrl& url, const QByteArray& postData, const QString& headers) {
    // Shows the target at once; urlChanged later replaces it with the address the page really has,
    // for example after a redirect.
    address_->setText(url.toDisplayString());
    page_->NavigateTop(url, postData, headers);
    UpdateContentWindow();
}

void BrowserWindow::SetAddressTranslator(std::function<QString(const QString&)> translator) {
    translator_ = std::move(translator);
}

void BrowserWindow::OpenTypedText(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        return;
    }
    const bool hasScheme = text.contains(QStringLiteral("://")) ||
                           text.startsWith(QLatin1String("about:")) ||
                           text.startsWith(QLatin1String("javascript:"));
    // "readme.txt" counts as a host because of its dot and "localhost:8080" because of its start;
    // "red shoes" has a space and no scheme, so it goes on to the translator.
    const bool looksLikeHost =
        !text.contains(QLatin1Char(' ')) &&
        (text.contains(QLatin1Char('.')) || text.startsWith(QLatin1String("localhost")));
    if (hasScheme || looksLikeHost) {
        Navigate(QUrl::fromUserInput(text));
        return;
    }
    QString translated = translator_ ? translator_(text) : QString();
    if (translated.isEmpty()) {
        // Percent-encoding yields plain ASCII, which makes fromLatin1 lossless, and keeps the text
        // from breaking up the search address: "a b&c" becomes "a%20b%26c".
        translated = process_.Options().defaultSearch.arg(
            QString::fromLatin1(QUrl::toPercentEncoding(text)));
    }
    Navigate(QUrl(translated));
}

void BrowserWindow::closeEvent(QCloseEvent* event) {
    // Sent before the base class handles the event, while the page and its widgets still exist for
    // the listeners.
    if (!quitSent_) {
        quitSent_ = true;
        Q_EMIT quitting();
    }
    QMainWindow::closeEvent(event);
}

}  // namespace kavo::browser
