/*
 * Runs one libcurl transfer into an open stdio file and can run the same handle again to continue
 * it. The constructor sets the options; Run drives the handle, and libcurl calls back into
 * OnPrerequest, OnHeader, OnWrite and OnTransferInfo on the same thread. Notices go through
 * Notify, which keeps a refusal in stopped_ so that the callbacks end the transfer. Between runs
 * the caller picks ResumeFrom or StartOver, relying on received_, acceptsRanges_ and validator_,
 * which outlive a run.
 */
#include "platform/download/CurlTransfer.h"

#include <unistd.h>

#include <mutex>
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AsciiText.h"

namespace kavo::download {

namespace {

// Large reads keep a fast transfer from spending its time in callbacks.
constexpr long kBufferBytes = 256 * 1024;
constexpr char kProtocols[] = "http,https,ftp";

// Has to happen before the first easy handle is made; call_once makes downloads that start at the
// same moment wait for it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string HostOf(const std::string& url) {
    std::string host;
    CURLU* parsed = curl_url();
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
            host = part;
        }
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return host;
}

bool IsFtp(const std::string& url) {
    return text::StartsWithNoCaseAscii(url, "ftp:");
}

}  // namespace

// Registration comes before Run first tests the token, so no cancel is lost: one made earlier is
// seen by that test, a later one finds multi_ and wakes the poll.
TransferWaker::TransferWaker(CancelToken* token, CURLM* multi) : token_(token) {
    if (token_ != nullptr) {
        std::lock_guard lock(token_->mutex_);
        token_->multi_ = multi;
    }
}

// Must run before the multi handle is cleaned up, which the inner scope in Run ensures. Taking the
// lock waits for a Cancel in progress, so a freed handle is not woken.
TransferWaker::~TransferWaker() {
    if (token_ != nullptr) {
        std::lock_guard lock(token_->mutex_);
        token_->multi_ = nullptr;
    }
}

// The request and the callback are kept by reference and the file is not owned, so all three must
// outlive the runs. libcurl holds pointers to errorBuffer_ and to this object, which therefore
// must not move.
CurlTransfer::CurlTransfer(const DownloadRequest& request, BindStatusCallback& callback,
                           std::FILE* out)
    : request_(request), callback_(callback), out_(out), host_(HostOf(request.url)) {
    GlobalInit();
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        return;
    }
    const DownloadLimits& limits = request.limits;
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    // One list covers the first address, the other the redirect targets. A redirect to a scheme
    // outside them, such as file:, fails the transfer.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, limits.maxRedirects);
    // Credentials of the address go to its own host only, never to where it redirects (libcurl's
    // default, stated here because it matters).
    curl_easy_setopt(easy_, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Turns an HTTP status of 400 or above into an error code, so a server's error page is not
    // saved as the file.
    curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kBufferBytes);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    if (!request.caBundle.empty()) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, request.caBundle.c_str());
    }
    // The cookie engine sends each cookie only to the hosts and paths it belongs to, also
    // across redirects.
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
    for (const std::string& line : request.cookies) {
        if (line.find_first_of("\r\n") == std::string::npos) {
            curl_easy_setopt(easy_, CURLOPT_COOKIELIST, line.c_str());
        }
    }
    const std::optional<ProxySettings> proxy =
        request.proxy ? request.proxy : BrowserProxyFor(request.url);
    if (proxy) {
        curl_easy_setopt(easy_, CURLOPT_PROXY, proxy->server.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOPROXY, proxy->bypass.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // libcurl calls the transfer-info function only with progress switched on; stall detection
    // depends on it.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnTransferInfo);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlTransfer::OnPrerequest);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    // FTP servers answer the size before the transfer; resuming there is a REST command.
    acceptsRanges_ = IsFtp(request.url);
}

// libcurl does not copy the header list, so the list is freed only after the handle that points to
// it.
CurlTransfer::~CurlTransfer() {
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headers_);
}

// Resets only what belongs to one run; total_, stopped_ and headerBytes_ carry on. The file
// position must already be at received_, because OnWrite appends there. lastCount_ starts at -1 so
// that the first count, even 0, registers as activity.
CURLcode CurlTransfer::Run() {
    offset_ = received_;
    runHasData_ = false;
    stalled_ = false;
    lastActivity_ = std::chrono::steady_clock::now();
    lastCount_ = -1;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    curl_multi_add_handle(multi, easy_);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        TransferWaker waker(request_.cancel, multi);
        int running = 1;
        while (request_.cancel == nullptr || !request_.cancel->Cancelled()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                result = CURLE_FAILED_INIT;
                while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                    if (msg->msg == CURLMSG_DONE) {
                        result = msg->data.result;
                    }
                }
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    curl_multi_remove_handle(multi, easy_);
    curl_multi_cleanup(multi);
    // A stall can only abort from inside the callback, which libcurl reports as an abort.
    // Reporting a timeout instead lets the caller treat it as an interruption and resume.
    return stalled_ ? CURLE_OPERATION_TIMEDOUT : result;
}

void CurlTransfer::Finish() {
    if (!begun_) {
        begun_ = true;
        IgnoreFailure(Notify(BindStatus::BeginDownloadData, EffectiveUrl()),
                      "a stop is kept in stopped_ and ends the transfer");
    }
}

// The old list is freed here, so the handle must be given the new pointer before it runs again, or
// null when there is no validator.
void CurlTransfer::ResumeFrom(std::uint64_t offset) {
    curl_easy_setopt(easy_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    if (!validator_.empty()) {
        // A file changed since the first part arrived comes back whole (and is refused as a
        // resume), instead of being glued onto the old part.
        headers_ = curl_slist_append(nullptr, ("If-Range: " + validator_).c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

// ResumeFrom(0) clears the offset but may add If-Range, which means nothing without a range, so
// the handle drops the list again. headers_ still owns it.
bool CurlTransfer::StartOver() {
    ResumeFrom(0);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    received_ = 0;
    total_ = 0;
    // The flush comes first, as bytes left in the stdio buffer would otherwise land in the file
    // after the truncation. Without the seek, the next write would leave a gap at the start.
    return std::fflush(out_) == 0 && ::ftruncate(::fileno(out_), 0) == 0 &&
           std::fseek(out_, 0, SEEK_SET) == 0;
}

std::string CurlTransfer::EffectiveUrl() const {
    char* url = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
        return url;
    }
    return request_.url;
}

std::string CurlTransfer::Resolve(const std::string& reference) const {
    std::string resolved = reference;
    CURLU* url = curl_url();
    if (url != nullptr &&
        curl_url_set(url, CURLUPART_URL, EffectiveUrl().c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
            resolved = text;
        }
        curl_free(text);
    }
    curl_url_cleanup(url);
    return resolved;
}

long CurlTransfer::FileTime() const {
    long time = -1;
    curl_easy_getinfo(easy_, CURLINFO_FILETIME, &time);
    return time;
}

// A failed write reaches libcurl only as a refused callback, so writeFailed_ is tested first to
// name the real cause.
std::string CurlTransfer::ErrorText(CURLcode code) const {
    if (writeFailed_) {
        return "the file cannot be written";
    }
    return errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
}

// After the first refusal or cancel the callback is not called again, even if later libcurl
// callbacks try to send a notice.
bool CurlTransfer::Notify(BindStatus status, const std::string& text) {
    if (stopped_ || (request_.cancel != nullptr && request_.cancel->Cancelled())) {
        stopped_ = true;
        return false;
    }
    if (!callback_.OnProgress(received_, total_, status, text)) {
        stopped_ = true;
        return false;
    }
    return true;
}

// The line is not null-terminated, hence the explicit length. Returning anything but the full byte
// count makes libcurl fail the transfer.
std::size_t CurlTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->headerBytes_ += size * count;
    if (t->headerBytes_ > t->request_.limits.maxHeaderBytes) {
        return 0;
    }
    t->HeaderLine(std::string(data, size * count));
    return t->stopped_ ? 0 : size * count;
}

// Gathers the fields of one response and acts on them at its blank line, when all are known. For a
// 302 with Location "/b" the blank line sends the Redirecting notice; the next status line clears
// the location, and the blank line of the 200 that follows stores range support and the validator.
void CurlTransfer::HeaderLine(std::string line) {
    if (text::StartsWithNoCaseAscii(line, "HTTP/")) {
        responseRanges_ = false;
        responseValidator_.clear();
        responseLocation_.clear();
        return;
    }
    const std::string_view trimmed = text::TrimAscii(line, text::kSpaceTabAndLineEnds);
    if (trimmed.empty()) {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 300 && code < 400 && !responseLocation_.empty()) {
            IgnoreFailure(Notify(BindStatus::Redirecting, Resolve(responseLocation_)),
                          "a stop is kept in stopped_ and ends the transfer");
        } else if (code == 200 || (code == 206 && offset_ == 0)) {
            // The file's own response (a resumed run keeps what the first one learnt).
            acceptsRanges_ = responseRanges_;
            validator_ = responseValidator_;
        }
        return;
    }
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string_view name =
        text::TrimAscii(trimmed.substr(0, colon), text::kSpaceTabAndLineEnds);
    const std::string_view value =
        text::TrimAscii(trimmed.substr(colon + 1), text::kSpaceTabAndLineEnds);
    if (text::EqualsNoCaseAscii(name, "accept-ranges")) {
        responseRanges_ = text::StartsWithNoCaseAscii(value, "bytes");
    } else if (text::EqualsNoCaseAscii(name, "etag") && !value.empty() &&
               !text::StartsWithNoCaseAscii(value, "W/")) {
        // Weak tags are passed over because If-Range needs a strong one. A strong ETag replaces a
        // Last-Modified value, which itself only fills an empty validator, so the ETag wins in
        // either order.
        responseValidator_ = value;
    } else if (text::EqualsNoCaseAscii(name, "location")) {
        responseLocation_ = value;
    } else if (text::EqualsNoCaseAscii(name, "last-modified") && responseValidator_.empty()) {
        responseValidator_ = value;
    }
}

std::size_t CurlTransfer::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const std::size_t length = size * count;
    // The announced length covers only what this run will send: resumed at 1000 with a length of
    // 500, the total is 1500. Without a length, total_ stays as it was.
    if (!t->runHasData_) {
        t->runHasData_ = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0) {
            t->total_ = t->offset_ + static_cast<std::uint64_t>(length);
        }
        if (!t->begun_) {
            t->begun_ = true;
            if (!t->Notify(BindStatus::BeginDownloadData, t->EffectiveUrl())) {
                return CURL_WRITEFUNC_ERROR;
            }
        }
    }
    if (length > 0 && std::fwrite(data, 1, length, t->out_) != length) {
        t->writeFailed_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Counts bytes handed to stdio, which may still be in its buffer; a late write error shows
    // only when the file is flushed or closed.
    t->received_ += length;
    if (t->total_ != 0 && t->received_ > t->total_) {
        // A server that sends more than it announced (an FTP server's size was stale).
        t->total_ = t->received_;
    }
    if (!t->Notify(BindStatus::DownloadingData, t->EffectiveUrl())) {
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

int CurlTransfer::OnTransferInfo(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<CurlTransfer*>(self);
    const bool cancelled = t->request_.cancel != nullptr && t->request_.cancel->Cancelled();
    if (cancelled || t->stopped_) {
        return 1;
    }
    // libcurl calls this at least once a second (the wait in Run is no longer), also while
    // nothing arrives.
    const auto clock = std::chrono::steady_clock::now();
    // The clock also runs before the first byte, so a server that accepts the connection and stays
    // silent is caught: at 60000 ms, a minute without a new count ends the run.
    if (now != t->lastCount_) {
        t->lastCount_ = now;
        t->lastActivity_ = clock;
    } else if (clock - t->lastActivity_ >
               std::chrono::milliseconds(t->request_.limits.stallTimeoutMs)) {
        t->stalled_ = true;
        return 1;
    }
    return 0;
}

// libcurl calls this once a connection is ready and before each request, so also after redirects
// and on later runs; connecting_ limits the notice to the first.
int CurlTransfer::OnPrerequest(void* self, char*, char*, int, int) {
    auto* t = static_cast<CurlTransfer*>(self);
    if (!t->connecting_) {
        t->connecting_ = true;
        if (!t->Notify(BindStatus::Connecting, t->host_)) {
            return CURL_PREREQFUNC_ABORT;
        }
    }
    return CURL_PREREQFUNC_OK;
}

}  // namespace kavo::download
