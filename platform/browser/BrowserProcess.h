#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

#include "platform/browser/InputGate.h"

class QWebEngineProfile;

namespace kavo::browser {

class BrowserWindow;

// What a browser process is started with; tests shorten the limits and move the folders.
struct BrowserOptions {
    QString platformDir;  // empty: kavo::file::PlatformDir()
    // The browser's own address-bar search, used when no search hook answers; %1 is the escaped
    // text.
    QString defaultSearch = QStringLiteral("https://www.google.co.jp/search?q=%1");
    int inputHoldLimitMs = InputGate::kDefaultHoldLimitMs;
    bool offTheRecord = false;  // no cookies or cache on disk
};

// All browser windows of this process, the engine profile they share and the setup every new
// window goes through (band hosting, the browser object, settings, ...).
class BrowserProcess : public QObject {
    Q_OBJECT
  public:
    explicit BrowserProcess(BrowserOptions options = {}, QObject* parent = nullptr);
    ~BrowserProcess() override;

    const BrowserOptions& Options() const { return options_; }
    QWebEngineProfile* Profile() const { return profile_; }
    QString FavoritesDir() const;

    // A new top-level window, set up and shown, navigating to `url` unless it is empty.
    BrowserWindow* OpenWindow(const QUrl& url = {});

    // Runs for every window this process creates, before it is shown, in the order added.
    void AddWindowSetup(std::function<void(BrowserWindow&)> setup);

    // Live windows, oldest first.
    std::vector<BrowserWindow*> Windows() const;

    // The window that a navigation with this target name reaches; null when none has the name.
    BrowserWindow* FindWindowByName(const QString& name) const;

  Q_SIGNALS:
    void windowOpened(kavo::browser::BrowserWindow* window);
    void windowClosed(kavo::browser::BrowserWindow* window);

  private:
    void InstallScripts();

    BrowserOptions options_;
    QWebEngineProfile* profile_;
    std::vector<std::function<void(BrowserWindow&)>> setups_;
    std::vector<QPointer<BrowserWindow>> windows_;
};

}  // namespace kavo::browser
