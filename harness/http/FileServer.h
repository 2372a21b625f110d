#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavo::test {

// An HTTP/1.1 server on 127.0.0.1 that serves one file, generated from its offset so that even a
// large one takes no memory, on a thread of its own (a caller may block while it serves). It
// honours "Range: bytes=N-" with a 206, announces "Accept-Ranges: bytes" and a strong ETag, and
// can cut its first connections short with a reset, as a failing network does.
class FileServer {
  public:
    // Byte `offset` of the file.
    static char ByteAt(std::uint64_t offset) {
        return static_cast<char>((offset * 7 + offset / 251) & 0xFF);
    }
    static std::string Content(std::uint64_t size);

    explicit FileServer(std::uint64_t size);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Listens on an ephemeral port; false when that fails.
    [[nodiscard]] bool Start();
    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path` (every path serves the file).
    std::string Url(const std::string& path = "/file.bin") const;

    // The first `connections` connections end with a reset after `bodyBytes` of their body.
    void ResetEarly(int connections, std::uint64_t bodyBytes);
    // Without ranges: Range headers are ignored and not announced.
    void RefuseRanges() { ranges_ = false; }

    // The Range header of each request so far ("" when it had none), in order.
    std::vector<std::string> Ranges() const;

  private:
    void Serve();
    void Answer(int fd);

    std::uint64_t size_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ranges_{true};
    std::atomic<int> resets_{0};
    std::atomic<std::uint64_t> resetAfter_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> rangeHeaders_;
};

}  // namespace kavo::test
