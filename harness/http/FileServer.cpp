/*
 * Serves generated bytes over HTTP from one background thread. Start opens the listening socket
 * and launches Serve, which takes one client at a time and hands its socket to Answer. Answer
 * reads a request head, records its Range header and sends the body, then waits for the next
 * request on the same connection. The caller's thread and the server's share atomics and
 * rangeHeaders_, which mutex_ guards. Waits for input last at most 200 ms at a time, so that
 * stopping_ is noticed.
 */
#include "harness/http/FileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/text/AsciiText.h"

namespace kavo::test {

namespace {

constexpr std::size_t kSendBuffer = 256 * 1024;
// FileServer::ByteAt repeats after this many bytes (7 * 251 * 256 and 256 are multiples of 256).
constexpr std::size_t kPeriod = 251 * 256;

// Two periods of the file, so that any run of up to kPeriod bytes is one copy.
const std::string& Pattern() {
    // Built on the first call and kept. A copy starts at kPeriod - 1 at the latest and takes at
    // most kPeriod bytes, so it ends inside the second period.
    static const std::string pattern = FileServer::Content(2 * kPeriod);
    return pattern;
}

// send() may take fewer bytes than asked, so the loop moves on by what went out. MSG_NOSIGNAL
// turns a write to a closed connection into an error return; without it SIGPIPE could end the
// process.
bool SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The value of header `name` (lower case) in a request head, "" when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    const std::string lower = kavo::text::ToLowerAscii(head);
    // The line break in front keeps the name from matching inside another header's name or value.
    const std::size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    // 3 covers the line break and the colon. The offset was found in the lowered copy but the
    // value is cut from `head`, which keeps its letter case.
    const std::size_t start = at + 3 + name.size();
    const std::size_t end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

}  // namespace

std::string FileServer::Content(std::uint64_t size) {
    std::string content(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) {
        content[i] = ByteAt(i);
    }
    return content;
}

FileServer::FileServer(std::uint64_t size) : size_(size) {}

// The order matters: stopping_ is set before the join so that the loops end, and the listener is
// closed after it, so that the thread does not poll a descriptor number that has been reused.
FileServer::~FileServer() {
    stopping_ = true;
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

// The port is left at 0, so the system picks a free one and getsockname reads it back. The socket
// listens before the thread starts, so a client may connect as soon as this returns. After a
// failure the destructor closes the socket.
bool FileServer::Start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

std::string FileServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FileServer::ResetEarly(int connections, std::uint64_t bodyBytes) {
    // Stored before the count, so that a request that sees the new count also sees its length.
    resetAfter_ = bodyBytes;
    resets_ = connections;
}

std::vector<std::string> FileServer::Ranges() const {
    std::lock_guard lock(mutex_);
    return rangeHeaders_;
}

void FileServer::Serve() {
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 200) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // One client at a time is all the tests and the benchmark need.
        Answer(fd);
        ::close(fd);
    }
}

void FileServer::Answer(int fd) {
    while (!stopping_) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 200) <= 0) {
                if (stopping_) {
                    return;
                }
                continue;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string range = HeaderValue(head, "range");
        {
            std::lock_guard lock(mutex_);
            rangeHeaders_.push_back(range);
        }
        std::uint64_t from = 0;
        // The number after "bytes=" is the start; the answer runs to the end of the file.
        if (ranges_ && range.rfind("bytes=", 0) == 0) {
            from = std::strtoull(range.c_str() + 6, nullptr, 10);
        }
        // With a size of 1000, "bytes=400-" gives a 206 with length 600 and range 400-999/1000. A
        // start of 0, or of 1000 and more, gives the whole file with a 200.
        const bool partial = from > 0 && from < size_;
        std::string reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        if (!partial) {
            from = 0;
        }
        reply += "Content-Length: " + std::to_string(size_ - from) + "\r\n";
        if (partial) {
            reply += "Content-Range: bytes " + std::to_string(from) + "-" +
                     std::to_string(size_ - 1) + "/" + std::to_string(size_) + "\r\n";
        }
        if (ranges_) {
            reply += "Accept-Ranges: bytes\r\nETag: \"kavo-" + std::to_string(size_) + "\"\r\n";
        }
        reply += "Content-Type: application/octet-stream\r\n\r\n";
        if (!SendAll(fd, reply.data(), reply.size())) {
            return;
        }
        // Counts answers, and goes on below zero once the cuts are used up. A cut answer also ends
        // its connection.
        const bool cut = resets_.fetch_sub(1) > 0;
        // From 400 with resetAfter_ 100, bytes 400 to 499 go out although the head announced the
        // full rest.
        const std::uint64_t end = cut ? std::min(size_, from + resetAfter_) : size_;
        std::string chunk(kSendBuffer, '\0');
        for (std::uint64_t at = from; at < end && !stopping_;) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(kSendBuffer, end - at));
            std::size_t filled = 0;
            while (filled < take) {
                const std::size_t phase = static_cast<std::size_t>((at + filled) % kPeriod);
                // A full chunk of 262144 bytes takes five copies: four of 64256 and one of 5120.
                const std::size_t run = std::min(take - filled, kPeriod);
                std::memcpy(chunk.data() + filled, Pattern().data() + phase, run);
                filled += run;
            }
            if (!SendAll(fd, chunk.data(), take)) {
                return;
            }
            at += take;
        }
        // The option takes effect when Serve closes the descriptor, hence the return instead of
        // another request.
        if (cut) {
            // An abortive close: the client sees a reset.
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return;
        }
    }
}

}  // namespace kavo::test
