#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "platform/browser/BrowserEvents.h"
#include "platform/browser/Window.h"

class QLineEdit;
class QMenu;
class QVBoxLayout;
class QWebEngineView;

namespace kavo::browser {

class BrowserPage;
class BrowserProcess;
class InputGate;
class ReleaseContextMenu;

inline const QString kBrowserWindowClass = QStringLiteral("IEFrame");

// One top-level browser window ("IEFrame"): the address bar, the band area, the page, the
// explorer bar area along the bottom and the status bar, with the usual menus.
class BrowserWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit BrowserWindow(BrowserProcess& process);
    ~BrowserWindow() override;

    BrowserProcess& Process() const { return process_; }
    BrowserPage* Page() const { return page_; }
    QWebEngineView* View() const { return view_; }
    InputGate* Gate() const { return gate_; }
    WindowHandle Handle() { return HandleOf(this); }

    // The page's input widget ("Internet Explorer_Server"); it changes when the engine replaces it.
    QWidget* ContentWindow() const;

    // Where bands and explorer bars put their windows.
    QWidget* BandArea() const { return bandArea_; }
    QWidget* ExplorerBarArea() const { return explorerArea_; }
    QMenu* ExplorerBarMenu() const { return explorerMenu_; }
    QLineEdit* AddressBar() const { return address_; }

    // The window's name, as a navigation target reaches it.
    QString Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    // A pop-up window a page opened with features of its own; it reports no toolbars.
    bool IsPopup() const { return popup_; }
    void SetPopup(bool popup) { popup_ = popup; }

    // Navigates the top page (no Referer header is sent).
    void Navigate(const QUrl& url, const QByteArray& postData = {}, const QString& headers = {});

    // Text typed into the address bar: an address is opened; other text goes to the translator
    // (the URL search hooks), whose answer is opened; without an answer, the default search.
    void OpenTypedText(const QString& text);
    void SetAddressTranslator(std::function<QString(const QString&)> translator);

    // Saves the current page as a ".url" file in the Favorites folder; the file's path.
    QString AddToFavorites();

  Q_SIGNALS:
    void contentWindowChanged(QWidget* content);
    // The window is closing: the browser object fires OnQuit, bands are closed.
    void quitting();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    void UpdateContentWindow();

    BrowserProcess& process_;
    InputGate* gate_;
    BrowserPage* page_;
    QWebEngineView* view_;
    QLineEdit* address_;
    QWidget* bandArea_;
    QWidget* explorerArea_;
    QMenu* explorerMenu_ = nullptr;
    QPointer<QWidget> content_;
    ReleaseContextMenu* contextMenu_ = nullptr;
    QString name_;
    std::function<QString(const QString&)> translator_;
    bool quitSent_ = false;
    bool popup_ = false;
};

}  // namespace kavo::browser
