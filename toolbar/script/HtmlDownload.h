#pragma once

// The page download of scripts: a plain GET that bypasses any cache, on the calling thread.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace kavo::tovel {

struct HtmlDownloadRequest {
    std::string url;
    // No connection within this time, or no byte for this long once connected, ends it.
    int timeoutMs = 60000;
    // The most a page may send; what follows is dropped (a server that never ends its page
    // cannot fill the memory).
    std::size_t maxBytes = 64u << 20;
    // Set from another thread to stop the download (the script ended).
    const std::atomic<bool>* cancel = nullptr;
};

// The body as bytes, each piece of at most 4095 bytes kept up to its first zero byte; nullopt
// when the address cannot be opened (no connection, bad address, an unsupported scheme). HTTP
// errors still give their page. The agent is "Tovel"; proxies come from the environment.
std::optional<std::string> DownloadHtmlBody(const HtmlDownloadRequest& request);

}  // namespace kavo::tovel
