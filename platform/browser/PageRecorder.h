#pragma once

#include <QObject>
#include <QSet>
#include <QUrl>
#include <cstdint>
#include <filesystem>

#include "platform/inet/UrlCache.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace kavo::browser {

class BrowserProcess;
class BrowserWindow;
class EngineCookieMirror;

struct PageRecorderOptions {
    std::filesystem::path cacheDir = inet::DefaultUrlCacheDir();
    std::uint64_t cacheSizeCap = inet::UrlCache::kDefaultSizeCap;  // all entries together
    std::uint64_t pageLimit = 8ull * 1024 * 1024;                  // a larger page is not recorded
    int timeoutMs = 30000;
};

// Records the pages the browser's windows show into the cache store, where the update checker's
// browser-cache refresh reads them: for every http or https document (top page and frames) that
// completes, the URL, the server's Last-Modified, the size and the bytes as served. The engine
// gives no access to the bytes it received, so the recorder asks the server once more for the
// document, with the engine's cookies (only those the engine accepted), user agent, languages and
// proxy, and keeps the answer when it is a 200 that may be stored (not "no-store") and fits the
// page limit. A page already on its way is not asked for twice. Lives as a child of the process.
class PageRecorder : public QObject {
    Q_OBJECT
  public:
    explicit PageRecorder(BrowserProcess& process, PageRecorderOptions options = {});
    ~PageRecorder() override;

    const inet::UrlCache& Cache() const { return cache_; }

    // Records `url` now, as if a window had just shown it.
    void Record(const QUrl& url);

  Q_SIGNALS:
    // After each attempt: whether an entry was stored.
    void recorded(const QUrl& url, bool stored);

  private:
    void Watch(BrowserWindow& window);
    void OnFinished(QNetworkReply* reply, const QUrl& url);

    BrowserProcess& process_;
    PageRecorderOptions options_;
    inet::UrlCache cache_;
    QNetworkAccessManager* net_;
    EngineCookieMirror* cookies_;
    QSet<QUrl> pending_;
};

}  // namespace kavo::browser
