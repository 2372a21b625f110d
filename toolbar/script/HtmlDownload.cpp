/*
 * Fetches one address with libcurl and blocks until the transfer ends. DownloadHtmlBody sets up a
 * handle, curl passes the arriving data to Write, which fills a Sink, and Progress lets another
 * thread cancel. The result code and the state of the Sink together decide whether the caller gets
 * a body or nullopt.
 */
#include "toolbar/script/HtmlDownload.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace kavo::tovel {
namespace {

constexpr std::size_t kPiece = 4095;

struct Sink {
    std::string body;
    std::size_t maxBytes;
    // Tells Write's own stop at the limit from a real failure, since curl reports both as a write
    // error.
    bool full = false;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t total = size * count;
    for (std::size_t at = 0; at < total && !sink->full; at += kPiece) {
        const std::size_t length = std::min(kPiece, total - at);
        const void* zero = std::memchr(data + at, 0, length);
        std::size_t keep =
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - (data + at)) : length;
        // With a limit of 100, 90 bytes held and 30 arriving, keep becomes 10 and the sink is
        // full. Reaching the limit exactly counts as full too.
        if (sink->body.size() + keep >= sink->maxBytes) {
            keep = sink->maxBytes - sink->body.size();
            sink->full = true;
        }
        sink->body.append(data + at, keep);
    }
    // Ending the transfer once full keeps the rest from arriving at all.
    return sink->full ? 0 : total;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

std::optional<std::string> DownloadHtmlBody(const HtmlDownloadRequest& request) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        return std::nullopt;
    }
    Sink sink{{}, request.maxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tovel");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // An ftp address may be opened directly, but a redirect cannot lead to one.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option counts whole seconds, so the time is rounded up and kept at 1 or more: 1500 ms
    // gives 2, and 0 gives 1.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1, (request.timeoutMs + 999) / 1000)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancel);
    // curl calls Progress only when this is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.full)) {
        // A page cut by a time-out after its start keeps what came.
        if (sink.body.empty() || code == CURLE_ABORTED_BY_CALLBACK) {
            // A cancelled download gives nothing, even when part of the page has come.
            return std::nullopt;
        }
    }
    return sink.body;
}

}  // namespace kavo::tovel
