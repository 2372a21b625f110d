#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/download/DownloadToCache.h"

namespace kavo::download {

// Registers a running transfer with its cancel token so that Cancel() wakes it at once.
class TransferWaker {
  public:
    TransferWaker(CancelToken* token, CURLM* multi);
    ~TransferWaker();
    TransferWaker(const TransferWaker&) = delete;
    TransferWaker& operator=(const TransferWaker&) = delete;

  private:
    CancelToken* token_;
};

// One libcurl handle writing one address into an open file, run again to resume from where the
// file ends. Turns libcurl's callbacks into the service's notices.
class CurlTransfer {
  public:
    CurlTransfer(const DownloadRequest& request, BindStatusCallback& callback, std::FILE* out);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    bool Valid() const { return easy_ != nullptr; }
    const std::string& Host() const { return host_; }

    // One transfer to its end, on a multi handle the cancel token can wake.
    CURLcode Run();
    // After a successful run: the begin notice when no data came, so every download has one.
    void Finish();
    // The next Run asks for the bytes from `offset` on, if the file is still the same.
    void ResumeFrom(std::uint64_t offset);
    // Empties the file; the next Run fetches the whole file again.
    [[nodiscard]] bool StartOver();

    bool Stopped() const { return stopped_; }
    bool WriteFailed() const { return writeFailed_; }
    bool AcceptsRanges() const { return acceptsRanges_; }
    std::uint64_t Received() const { return received_; }
    std::uint64_t Total() const { return total_; }
    std::string EffectiveUrl() const;
    long FileTime() const;
    std::string ErrorText(CURLcode code) const;

  private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static int OnTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int OnPrerequest(void* self, char*, char*, int, int);
    void HeaderLine(std::string line);
    // `reference` (a Location) against the address now fetched.
    std::string Resolve(const std::string& reference) const;
    bool Notify(BindStatus status, const std::string& text);

    const DownloadRequest& request_;
    BindStatusCallback& callback_;
    std::FILE* out_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string host_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};

    std::uint64_t received_ = 0;  // bytes in the file
    std::uint64_t offset_ = 0;    // bytes in the file when this run began
    std::uint64_t total_ = 0;     // 0 while unknown
    bool runHasData_ = false;     // this run has written its first byte
    bool begun_ = false;          // the begin notice went out
    bool connecting_ = false;     // the connecting notice went out
    bool stopped_ = false;
    bool writeFailed_ = false;
    std::size_t headerBytes_ = 0;
    // Stall detection: the byte count last seen and when it last moved.
    bool stalled_ = false;
    curl_off_t lastCount_ = -1;
    std::chrono::steady_clock::time_point lastActivity_;

    // Of the response whose headers are arriving, and of the first file response.
    bool responseRanges_ = false;
    std::string responseValidator_;
    std::string responseLocation_;
    bool acceptsRanges_ = false;
    std::string validator_;  // strong ETag or Last-Modified of the file, for If-Range
};

}  // namespace kavo::download
