#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::inet {

// The parts of an absolute URL. Text is the URL's own bytes (CP932 or ASCII) as in the canonical
// form, except user and password, which are unescaped (they go into an Authorization header).
struct UrlParts {
    std::string scheme;      // lower case, without ":" ("http")
    std::string host;        // lower case; IPv6 literals keep their brackets
    std::uint16_t port = 0;  // the URL's port, or the scheme's default (80 for http) when none
    std::string user;        // user name before "@", empty when none
    std::string password;    // after "user:", empty when none
    std::string path;        // "/..." ("/" when the URL has none and a host)
    std::string extra;       // "?query#fragment", as much of it as there is; empty when none

    bool operator==(const UrlParts&) const = default;
};

// The default port of a scheme: http 80, https 443, ftp 21, gopher 70; 0 for any other.
std::uint16_t DefaultPort(std::string_view scheme);

// Puts a URL into the form the rest of the suite compares and requests: scheme and host in lower
// case, "." and ".." segments removed, an empty path of a URL with a host becomes "/", unsafe
// bytes (controls, space, bytes of 0x80 and above, '"', '<', '>', '\\' in the path, '^', '`',
// '{', '|', '}') percent-escaped with upper-case digits, existing escapes kept. Leading and
// trailing blanks are dropped. nullopt when the text is not an absolute URL (no scheme).
[[nodiscard]] std::optional<std::string> CanonicalizeUrl(std::string_view url);

// Canonicalises, then splits. nullopt when the URL is not absolute or its port is not a number
// from 1 to 65535.
[[nodiscard]] std::optional<UrlParts> CrackUrl(std::string_view url);

// Resolves `relative` against the absolute `base` by RFC 3986 section 5.2 (strict: a relative
// reference with the base's own scheme is taken as absolute) and canonicalises the result.
// nullopt when the base is not absolute and the reference is not absolute either.
[[nodiscard]] std::optional<std::string> CombineUrl(std::string_view base,
                                                    std::string_view relative);

}  // namespace kavo::inet
