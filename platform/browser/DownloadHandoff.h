#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

class QWebEngineDownloadRequest;

namespace kavo::browser {

class BrowserProcess;
class EngineCookieMirror;

// The environment variable that hands the page's cookies to the downloader: lines of the
// Netscape cookie file separated by line feeds. The downloader removes it from its own
// environment as it starts, so nothing it starts in turn gets it.
inline constexpr char kDownloadCookiesVariable[] = "KAVO_DOWNLOAD_COOKIES";

// What to do with an address the engine would download: start the downloader on it.
using DownloadLauncher =
    std::function<bool(const QUrl& url, const std::vector<std::string>& cookies)>;

// Starts "Zunder" of the browser's own folder with the address as its command line and the
// cookies in kDownloadCookiesVariable; false when it cannot be started.
bool LaunchDownloader(const QUrl& url, const std::vector<std::string>& cookies);

// A response the engine would not show (a file to save) goes to the suite's downloader, which
// asks where to save it and shows its progress, with the cookies the engine holds for it; the
// engine's own download is cancelled. Lives as a child of the process.
class DownloadHandoff : public QObject {
    Q_OBJECT
  public:
    explicit DownloadHandoff(BrowserProcess& process, DownloadLauncher launch = LaunchDownloader);

  Q_SIGNALS:
    // After each request: the address and whether the downloader took it.
    void handedOff(const QUrl& url, bool started);

  private:
    void OnRequest(QWebEngineDownloadRequest* request);

    DownloadLauncher launch_;
    EngineCookieMirror* cookies_;
};

}  // namespace kavo::browser
