#pragma once

// The download-to-cache service: fetches one address (http, https, ftp) into a file, reporting
// its stages and progress to a callback, and keeps the finished file in the cache store. Built on
// libcurl; the call blocks, so callers run it on a thread of their own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavo::inet {
class UrlCache;
}

namespace kavo::download {

// The stages a download reports, numbered as the classic bind-status codes.
enum class BindStatus : int {
    FindingResource = 1,
    Connecting = 2,
    Redirecting = 3,
    BeginDownloadData = 4,
    DownloadingData = 5,
    EndDownloadData = 6,
};

// Told about a download as it goes, on the thread running the download. OnProgress returns false
// to stop it (the download then ends as aborted).
class BindStatusCallback {
  public:
    virtual ~BindStatusCallback() = default;
    // `text`: the host for FindingResource and Connecting, the next address for Redirecting, the
    // address actually fetched for the data notices. `total` is 0 while unknown.
    virtual bool OnProgress(std::uint64_t progress, std::uint64_t total, BindStatus status,
                            const std::string& text) = 0;
};

// Stops a running download from any thread, at once (not only at the next notice).
class CancelToken {
  public:
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

  private:
    friend class TransferWaker;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    void* multi_ = nullptr;  // the transfer to wake, while one runs
};

// A proxy: "host:port" (or a URL with a scheme), hosts that bypass it.
struct ProxySettings {
    std::string server;
    std::string bypass;  // curl's form: host names or domain suffixes separated by commas
};

// The proxy the browser's Internet settings give for `url`'s scheme; nullopt when they give
// none (the process's environment then decides, as it does for the browser engine).
std::optional<ProxySettings> BrowserProxyFor(const std::string& url);

struct DownloadLimits {
    long connectTimeoutMs = 30000;
    // A transfer that receives nothing for this long counts as interrupted.
    long stallTimeoutMs = 60000;
    long maxRedirects = 10;
    // Transfers in all, the first one included: an interrupted transfer is resumed with a range
    // request while the server accepts ranges and each try brings more bytes.
    int maxAttempts = 5;
    // Response heads of all requests together (redirects included) stay under this.
    std::size_t maxHeaderBytes = 1024 * 1024;
};

struct DownloadRequest {
    std::string url;
    std::filesystem::path workFolder;    // where the body is written while it arrives
    inet::UrlCache* cache = nullptr;     // the finished file is kept there (when it fits)
    std::vector<std::string> cookies;    // lines of the Netscape cookie file format
    std::optional<ProxySettings> proxy;  // nullopt: BrowserProxyFor(url)
    std::filesystem::path caBundle;      // empty: the system's certificates
    std::string userAgent = "Tovel";
    DownloadLimits limits;
    CancelToken* cancel = nullptr;
};

enum class DownloadOutcome { Done, Aborted, Failed };

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Failed;
    // The downloaded file: the cache store's content file when `inCache`, else a file in the
    // work folder that now belongs to the caller. Empty unless Done.
    std::filesystem::path file;
    bool inCache = false;
    std::string finalUrl;  // after redirects
    std::uint64_t size = 0;
    std::string error;  // why it failed, for people
};

// Downloads `request.url`. Nothing is left in the work folder unless the result is Done.
[[nodiscard]] DownloadResult URLDownloadToCacheFile(const DownloadRequest& request,
                                                    BindStatusCallback& callback);

}  // namespace kavo::download
