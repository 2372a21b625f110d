/*
 * Downloads one address into a temporary file in the work folder and then offers that file to the
 * cache. URLDownloadToCacheFile repeats CurlTransfer::Run until it succeeds, is stopped, or fails
 * in a way that another attempt cannot mend, choosing between resuming and starting over from the
 * libcurl code. Early exits close and remove the work file through one lambda. CancelToken works
 * from other threads and shares its mutex with the TransferWaker that registers the running
 * transfer.
 */
#include "platform/download/DownloadToCache.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/download/CurlTransfer.h"
#include "platform/inet/UrlCache.h"

namespace kavo::download {

namespace fs = std::filesystem;

// The flag is set before the wake-up, so the woken loop finds it. Holding the lock keeps the multi
// handle alive during the call, since the transfer must take the same lock to unregister it.
void CancelToken::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (multi_ != nullptr) {
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
    }
}

namespace {

// A new, empty file in `folder` that only this user can read.
std::optional<fs::path> MakeWorkFile(const fs::path& folder, std::FILE** out) {
    // mkostemp replaces the six X characters in place, so name holds the real file name
    // afterwards.
    std::string name = (folder / "dl-XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    *out = ::fdopen(fd, "wb");
    if (*out == nullptr) {
        ::close(fd);
        std::error_code ec;
        fs::remove(name, ec);
        return std::nullopt;
    }
    return fs::path(name);
}

// Interruptions after which the rest may still be asked for.
bool Interrupted(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_FTP_COULDNT_RETR_FILE:
            return true;
        default:
            return false;
    }
}

// libcurl gives -1 for an unknown time; that and 0 become nullopt, so no false date reaches the
// cache.
std::optional<std::chrono::sys_seconds> ToTime(long filetime) {
    if (filetime <= 0) {
        return std::nullopt;
    }
    return std::chrono::sys_seconds(std::chrono::seconds(filetime));
}

}  // namespace

DownloadResult URLDownloadToCacheFile(const DownloadRequest& request,
                                      BindStatusCallback& callback) {
    DownloadResult result;
    std::FILE* out = nullptr;
    const std::optional<fs::path> work = MakeWorkFile(request.workFolder, &out);
    if (!work) {
        result.error = "the work folder cannot be written";
        return result;
    }
    std::error_code ec;
    // Closes the stream that the transfer also writes to, so no Run or StartOver may follow it.
    auto discard = [&] {
        if (out != nullptr) {
            std::fclose(out);
            out = nullptr;
        }
        fs::remove(*work, ec);
    };

    CurlTransfer transfer(request, callback, out);
    if (!transfer.Valid()) {
        discard();
        result.error = "the download library could not be set up";
        return result;
    }
    if (!callback.OnProgress(0, 0, BindStatus::FindingResource, transfer.Host())) {
        discard();
        result.outcome = DownloadOutcome::Aborted;
        return result;
    }
    for (int attempt = 1;; ++attempt) {
        const std::uint64_t before = transfer.Received();
        const CURLcode code = transfer.Run();
        if (code == CURLE_OK) {
            transfer.Finish();
        }
        // Tested before the code, because a stop shows up as an ordinary libcurl error, and
        // because Finish can be refused even after CURLE_OK.
        if (transfer.Stopped() || (request.cancel != nullptr && request.cancel->Cancelled())) {
            discard();
            result.outcome = DownloadOutcome::Aborted;
            return result;
        }
        if (code == CURLE_OK) {
            break;
        }
        // Starting over counts as an attempt too: with maxAttempts 5, a fifth failing run ends the
        // download whatever its cause.
        if (attempt >= request.limits.maxAttempts || transfer.WriteFailed()) {
            discard();
            result.error = transfer.ErrorText(code);
            return result;
        }
        if (code == CURLE_RANGE_ERROR && attempt > 1) {
            // The server no longer gives the rest of the same file: start again from its start.
            if (!transfer.StartOver()) {
                discard();
                result.error = "the file cannot be rewritten";
                return result;
            }
            continue;
        }
        // Resuming needs new bytes from this very run. If it began at 1000 and broke off at 1500,
        // the next asks from 1500; if it is still at 1000, the download fails.
        if (!Interrupted(code) || !transfer.AcceptsRanges() || transfer.Received() <= before) {
            discard();
            result.error = transfer.ErrorText(code);
            return result;
        }
        transfer.ResumeFrom(transfer.Received());
    }
    const std::string finalUrl = transfer.EffectiveUrl();
    const std::uint64_t size = transfer.Received();
    const long filetime = transfer.FileTime();
    // fclose writes out the last buffered bytes, so a full disk may show only here. The stream is
    // gone even on failure, so out is cleared before discard to avoid a second close.
    if (std::fclose(out) != 0) {
        out = nullptr;
        discard();
        result.error = "the file cannot be written";
        return result;
    }
    out = nullptr;
    if (!callback.OnProgress(size, transfer.Total(), BindStatus::EndDownloadData, finalUrl)) {
        discard();
        result.outcome = DownloadOutcome::Aborted;
        return result;
    }
    result.finalUrl = finalUrl;
    result.size = size;
    result.file = *work;
    // When there is no cache or it does not take the file, the result keeps the work file, which
    // then belongs to the caller.
    if (request.cache != nullptr &&
        request.cache->PutEntryFile(finalUrl, *work, ToTime(filetime))) {
        std::optional<inet::UrlCacheEntry> entry = request.cache->FindEntry(finalUrl);
        if (!entry) {
            // Another process replaced the entry at once: the file went with it.
            result.file.clear();
            result.error = "the cache store lost the file";
            return result;
        }
        result.file = entry->contentPath;
        result.inCache = true;
    }
    result.outcome = DownloadOutcome::Done;
    return result;
}

}  // namespace kavo::download
