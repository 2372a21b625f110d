/*
 * Works out from the current user's Internet Settings in the registry which proxy, if any, a
 * download of one URL goes through. BrowserProxyFor takes the URL's scheme, picks that scheme's
 * server from the setting and adds the bypass list in comma-separated form. No result means that
 * no proxy applies.
 */
#include <string>
#include <string_view>

#include "platform/download/DownloadToCache.h"
#include "platform/registry/Registry.h"
#include "platform/text/AsciiText.h"

namespace kavo::download {

namespace {

constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::size_t kProxyBytes = 500;

std::string SchemeOf(const std::string& url) {
    std::string scheme;
    for (char c : url) {
        if (c == ':') {
            return scheme;
        }
        scheme += text::ToLowerAscii(c);
    }
    return {};
}

// "host:port" for every scheme, or "http=host:port;https=...;ftp=..." with one entry a scheme.
std::string ServerFor(const std::string& setting, const std::string& scheme) {
    if (setting.find('=') == std::string::npos) {
        return std::string(text::TrimAscii(setting));
    }
    std::size_t at = 0;
    // At the end of the text at may equal the size, which substr accepts as an empty entry; after
    // the last entry it is size + 1 and the loop ends.
    while (at <= setting.size()) {
        std::size_t end = setting.find(';', at);
        if (end == std::string::npos) {
            end = setting.size();
        }
        const std::string entry(text::TrimAscii(std::string_view(setting).substr(at, end - at)));
        const std::size_t equals = entry.find('=');
        // SchemeOf returns nothing without a colon, so one is added; this way "HTTP=p:80" matches
        // "http" too. The first match wins.
        if (equals != std::string::npos && SchemeOf(entry.substr(0, equals) + ":") == scheme) {
            return std::string(text::TrimAscii(std::string_view(entry).substr(equals + 1)));
        }
        at = end + 1;
    }
    return {};
}

// The browser's bypass list ("a.example;*.b.example;<local>") as host names and domain suffixes
// separated by commas. Patterns that name no host or domain ("<local>", "10.*") are left out.
std::string BypassList(const std::string& setting) {
    std::string list;
    std::size_t at = 0;
    while (at <= setting.size()) {
        std::size_t end = setting.find(';', at);
        if (end == std::string::npos) {
            end = setting.size();
        }
        std::string entry(text::TrimAscii(std::string_view(setting).substr(at, end - at)));
        // Stripped before the test below, which would otherwise reject the entry for its asterisk:
        // "*.b.example" becomes "b.example".
        if (entry.rfind("*.", 0) == 0) {
            entry.erase(0, 2);
        }
        // Commas and spaces are refused as well, since a comma separates the entries of the
        // result. "a.example;*.b.example;10.*" ends as "a.example,b.example".
        if (!entry.empty() && entry.find_first_of("*<>, ") == std::string::npos) {
            list += (list.empty() ? "" : ",") + entry;
        }
        at = end + 1;
    }
    return list;
}

}  // namespace

std::optional<ProxySettings> BrowserProxyFor(const std::string& url) {
    const registry::Key key =
        registry::Key::Open(registry::Hive::CurrentUser, kInternetSettingsKey);
    // A missing key, a missing value and 0 all mean that the proxy is off.
    if (!key || key.GetDword("ProxyEnable").value_or(0) == 0) {
        return std::nullopt;
    }
    const std::string server =
        ServerFor(key.GetString("ProxyServer", kProxyBytes).value_or(""), SchemeOf(url));
    // Also reached with the proxy on, when a per-scheme list has no entry for this URL:
    // "http=p:80" gives an ftp address none.
    if (server.empty()) {
        return std::nullopt;
    }
    ProxySettings proxy;
    // A proxy written without a scheme is an HTTP proxy, for ftp addresses too.
    proxy.server = server.find("://") == std::string::npos ? "http://" + server : server;
    proxy.bypass = BypassList(key.GetString("ProxyOverride", kProxyBytes).value_or(""));
    return proxy;
}

}  // namespace kavo::download
