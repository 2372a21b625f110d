#pragma once

#include <QObject>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/net/NetTypes.h"

namespace kavo::net {
class HostLookup;
class TcpSocket;
}  // namespace kavo::net

namespace kavo::downloader {

// The stages a download reports, numbered as the suite's download callback knows them.
enum class DownloadStatus : int {
    FindingResource = 1,
    Connecting = 2,
    Redirecting = 3,
    BeginDownloadData = 4,
    DownloadingData = 5,
    EndDownloadData = 6,
};

// Told about a download as it goes. OnProgress returns false to stop it.
class DownloadObserver {
  public:
    virtual ~DownloadObserver() = default;
    // `text`: the host for FindingResource and Connecting, the address now fetched for
    // Redirecting and BeginDownloadData. `total` is 0 while unknown.
    virtual bool OnProgress(std::uint64_t progress, std::uint64_t total, DownloadStatus status,
                            const std::string& text) = 0;
};

// Bounds that keep a hostile server from holding unbounded memory or sending us round in circles.
struct DownloadLimits {
    std::size_t maxLineBytes = 64 * 1024;
    std::size_t maxHeaderBytes = 1024 * 1024;
    int maxRedirects = 10;
};

// Downloads one http:// address into a file, over a non-blocking socket on the owning thread's
// event loop. The body goes straight to the file (nothing of it is held in memory). `finished`
// is posted once, after the last notice: true when the whole body is in the file. Any failure
// (lookup, connect, a status other than 2xx, a reset, a body shorter than its Content-Length, a
// header past the limits, a stop asked by the observer or Abort) is false, and the file is then
// removed.
class HttpDownload : public QObject {
    Q_OBJECT
  public:
    HttpDownload(DownloadObserver& observer, std::filesystem::path file,
                 DownloadLimits limits = {});
    ~HttpDownload() override;

    // Starts the download; its end always comes as `finished`, also for an address that cannot
    // be fetched at all.
    void Start(const std::string& address);
    // Stops at once; `finished(false)` follows.
    void Abort();

    // The address finally fetched (after redirects).
    const std::string& address() const { return address_; }
    const std::filesystem::path& file() const { return file_; }

  Q_SIGNALS:
    void finished(bool success);

  private:
    bool Begin(const std::string& address);
    void OnLookup(net::Ipv4Address address, net::NetError error);
    void OnConnected(net::NetError error);
    void OnReadable();
    void OnEnd(net::NetError error);
    bool Process(const char* data, std::size_t length);
    bool ProcessHeaderLine(const std::string& line);
    bool EndHeaders();
    bool WriteBody(const char* data, std::size_t length);
    bool Notify(DownloadStatus status, const std::string& text);
    void Finish(bool success);

    DownloadObserver& observer_;
    std::filesystem::path file_;
    DownloadLimits limits_;
    std::unique_ptr<net::TcpSocket> socket_;
    std::unique_ptr<net::HostLookup> lookup_;

    std::string address_;
    std::string host_;
    std::uint16_t port_ = 80;
    std::string request_;
    int redirects_ = 0;
    unsigned generation_ = 0;  // events of an earlier request (before a redirect) are dropped

    enum class Stage { StatusLine, Headers, Body, Done };
    Stage stage_ = Stage::StatusLine;
    std::string line_;
    std::size_t headerBytes_ = 0;
    int status_ = 0;
    std::int64_t contentLength_ = -1;
    std::string location_;
    bool chunked_ = false;
    std::uint64_t received_ = 0;
    std::FILE* out_ = nullptr;

    bool inRead_ = false;
    bool readPending_ = false;
    bool endPending_ = false;
    net::NetError endError_ = net::NetError::None;
};

}  // namespace kavo::downloader
