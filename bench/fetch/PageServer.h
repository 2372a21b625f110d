#pragma once

// A plain HTTP/1.0 server for the benchmarks, in a child process so that its work does not count
// as the measured program's: it answers every request, whatever its target, with one fixed
// response, one connection after the other. Header-only, shared by the fetch and checker
// benchmarks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavo::bench {

// A listening socket on 127.0.0.1, its port chosen by the system and returned in `port`.
inline int ListenOnLoopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) < 0 ||
        ::listen(listener, 64) < 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// The one response every request gets: `page` as text/html with its length.
inline std::string PageResponse(const std::string& page) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\n\r\n" + page;
}

// Listens on 127.0.0.1 (port chosen by the system, returned in `port`) and forks the server.
inline pid_t StartPageServer(const std::string& page, std::uint16_t& port) {
    const int listener = ListenOnLoopback(port);
    const std::string response = PageResponse(page);
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(listener);
        return child;
    }
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) {
            continue;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t sent = 0;
        while (sent < response.size()) {
            const ssize_t put =
                ::send(peer, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(peer, SHUT_WR);
        while (::recv(peer, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(peer);
    }
}

inline void StopPageServer(pid_t server) {
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
}

}  // namespace kavo::bench
