/*
 * Splits URLs into components, rewrites them into one canonical spelling and resolves relative
 * references. Split and Join are the two ends of the work: a text becomes a Reference, Canonical
 * rewrites its components, and Join puts them together again. CrackUrl canonicalises first and
 * splits the result a second time, so its parts are already lowered and escaped; only user and
 * password are then unescaped. No state is kept between calls.
 */
#include "platform/inet/Url.h"

#include "platform/text/AsciiText.h"

#include <cctype>

namespace kavo::inet {

namespace {

// A URL split the way RFC 3986 appendix B splits a reference: every component may be absent,
// which is not the same as present and empty ("http://a/?" has an empty query).
struct Reference {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool IsSchemeChar(char c, bool first) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
        return true;
    }
    // A scheme must begin with a letter, so "1a:b" is read as a path.
    return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

Reference Split(std::string_view text) {
    Reference ref;
    // Searching for all four delimiters at once makes sure that the colon comes before any '/',
    // '?' or '#'. In "a/b:c" the first hit is the slash, so there is no scheme.
    std::size_t colon = text.find_first_of(":/?#");
    if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
        bool valid = true;
        for (std::size_t i = 0; i < colon && valid; ++i) {
            valid = IsSchemeChar(text[i], i == 0);
        }
        if (valid) {
            ref.scheme = std::string(text.substr(0, colon));
            text.remove_prefix(colon + 1);
        }
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        // The authority may end without a slash: "//host?q" gives "host", an empty path and the
        // query "q".
        std::size_t end = text.find_first_of("/?#");
        ref.authority = std::string(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    std::size_t end = text.find_first_of("?#");
    ref.path = std::string(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    if (!text.empty() && text.front() == '?') {
        std::size_t hash = text.find('#');
        // The text still starts with '?', so the query is hash - 1 long: in "?ab#c" hash is 3 and
        // the query is "ab". Without a '#', npos as the count takes the rest.
        ref.query = std::string(text.substr(1, hash == std::string_view::npos ? hash : hash - 1));
        text.remove_prefix(hash == std::string_view::npos ? text.size() : hash);
    }
    if (!text.empty() && text.front() == '#') {
        ref.fragment = std::string(text.substr(1));
    }
    return ref;
}

std::string Join(const Reference& ref) {
    std::string out;
    if (ref.scheme) {
        out += *ref.scheme + ":";
    }
    if (ref.authority) {
        out += "//" + *ref.authority;
    }
    out += ref.path;
    if (ref.query) {
        out += "?" + *ref.query;
    }
    if (ref.fragment) {
        out += "#" + *ref.fragment;
    }
    return out;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
    // Each turn shortens `in`, and out holds the segments kept so far. For "/a/b/../c", "/a" and
    // "/b" are moved over, "/../" cuts "/b" off again and leaves "/c", so the result is "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            // Two characters go, not three: the slash that stays begins the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // With no segment left to drop, out is empty and stays so: "/../a" ends as "/a".
            std::size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts behind a leading slash, so a segment moves together with the slash
            // before it.
            std::size_t next = in.find('/', in.front() == '/' ? 1 : 0);
            out += in.substr(0, next);
            in.remove_prefix(next == std::string_view::npos ? in.size() : next);
        }
    }
    return out;
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Escapes what may not appear raw in a URL; keeps existing escapes and every reserved character.
std::string Escape(std::string_view text, bool inPath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '^' ||
                      c == '`' || c == '{' || c == '|' || c == '}' || (inPath && c == '\\');
        if (c == '%') {
            // A '%' that begins a valid escape stays, so escaping a text twice changes nothing
            // more. A stray one is escaped itself: "50%" becomes "50%25".
            escape = !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]));
        }
        if (escape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The authority split into user information and host[:port]; the host part is lowered.
std::string CanonicalAuthority(std::string_view authority) {
    // The last '@' divides: "a@b@h" has the user information "a@b" and the host "h". The '@'
    // itself stays with the user part, so the two can simply be joined again.
    std::size_t at = authority.rfind('@');
    std::string user;
    if (at != std::string_view::npos) {
        user = Escape(authority.substr(0, at + 1), false);
        authority.remove_prefix(at + 1);
    }
    std::string host = text::ToLowerAscii(Escape(authority, false));
    // An empty port means the same as none, so "host:" becomes "host".
    if (!host.empty() && host.back() == ':') {
        host.pop_back();
    }
    return user + host;
}

std::string Canonical(Reference ref) {
    if (ref.scheme) {
        ref.scheme = text::ToLowerAscii(*ref.scheme);
    }
    // Without an authority or a leading slash the path is opaque, and its dots mean nothing:
    // "mailto:a/../b" keeps them.
    bool hierarchical = ref.authority.has_value() || (!ref.path.empty() && ref.path[0] == '/');
    if (ref.authority) {
        ref.authority = CanonicalAuthority(*ref.authority);
        if (ref.path.empty()) {
            ref.path.push_back('/');
        }
    }
    ref.path = Escape(ref.path, true);
    if (hierarchical) {
        // Dots are compared as they are written; an escaped "%2E" is kept and does not count as a
        // dot segment.
        ref.path = RemoveDotSegments(ref.path);
    }
    if (ref.query) {
        ref.query = Escape(*ref.query, false);
    }
    if (ref.fragment) {
        ref.fragment = Escape(*ref.fragment, false);
    }
    return Join(ref);
}

// The caller must have checked IsHex. Setting bit 0x20 lowers a letter, so 'C' and 'c' both give
// 12.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decoded bytes are not looked at again: "%2541" becomes "%41". An incomplete escape stays
        // as text.
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::uint16_t DefaultPort(std::string_view scheme) {
    std::string lower = text::ToLowerAscii(scheme);
    if (lower == "http") {
        return 80;
    }
    if (lower == "https") {
        return 443;
    }
    if (lower == "ftp") {
        return 21;
    }
    if (lower == "gopher") {
        return 70;
    }
    return 0;
}

std::optional<std::string> CanonicalizeUrl(std::string_view url) {
    Reference ref = Split(text::TrimAscii(url, text::kControlsAndSpace));
    if (!ref.scheme) {
        return std::nullopt;
    }
    return Canonical(std::move(ref));
}

std::optional<UrlParts> CrackUrl(std::string_view url) {
    std::optional<std::string> canonical = CanonicalizeUrl(url);
    if (!canonical) {
        return std::nullopt;
    }
    Reference ref = Split(*canonical);
    UrlParts parts;
    // The scheme is present here, because CanonicalizeUrl refuses a text without one.
    parts.scheme = *ref.scheme;
    parts.port = DefaultPort(parts.scheme);
    parts.path = ref.path;
    if (ref.query) {
        parts.extra = "?" + *ref.query;
    }
    if (ref.fragment) {
        parts.extra += "#" + *ref.fragment;
    }
    // A URL such as "mailto:a" ends here with an empty host.
    if (!ref.authority) {
        return parts;
    }
    std::string_view authority = *ref.authority;
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        // The first colon divides, so a password may contain more of them: "u:p:q" gives "p:q".
        // Splitting before unescaping keeps an escaped colon in the user name from being taken for
        // the divider.
        std::size_t colon = info.find(':');
        parts.user = Unescape(info.substr(0, colon));
        if (colon != std::string_view::npos) {
            parts.password = Unescape(info.substr(colon + 1));
        }
        authority.remove_prefix(at + 1);
    }
    // An IPv6 literal keeps its brackets; the port colon is the one after "]".
    std::size_t portColon = authority.rfind(':');
    std::size_t bracket = authority.rfind(']');
    if (portColon != std::string_view::npos &&
        (bracket == std::string_view::npos || portColon > bracket)) {
        std::string_view digits = authority.substr(portColon + 1);
        unsigned long port = 0;
        // CanonicalAuthority has already dropped one trailing colon, so empty digits come from a
        // text like "host::". Five digits at most keep the sum at 99999 or less, which cannot
        // overflow before the range check.
        if (digits.empty() || digits.size() > 5) {
            return std::nullopt;
        }
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (port == 0 || port > 65535) {
            return std::nullopt;
        }
        parts.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, portColon);
    }
    parts.host = std::string(authority);
    return parts;
}

std::optional<std::string> CombineUrl(std::string_view base, std::string_view relative) {
    Reference r = Split(text::TrimAscii(relative, text::kControlsAndSpace));
    if (r.scheme) {
        return Canonical(std::move(r));
    }
    Reference b = Split(text::TrimAscii(base, text::kControlsAndSpace));
    if (!b.scheme) {
        return std::nullopt;
    }
    // RFC 3986 section 5.2.2.
    Reference t;
    t.scheme = b.scheme;
    if (r.authority) {
        t.authority = r.authority;
        t.path = RemoveDotSegments(r.path);
        t.query = r.query;
    } else {
        t.authority = b.authority;
        if (r.path.empty()) {
            t.path = b.path;
            // An absent query inherits the base's, but a present and empty one replaces it.
            t.query = r.query ? r.query : b.query;
        } else {
            if (r.path.front() == '/') {
                t.path = RemoveDotSegments(r.path);
            } else {
                // Section 5.2.3: merge with the base path.
                std::string merged;
                if (b.authority && b.path.empty()) {
                    merged = "/" + r.path;
                } else {
                    // Everything after the base's last slash is replaced: "/d/f" with "g" gives
                    // "/d/g".
                    std::size_t slash = b.path.rfind('/');
                    merged =
                        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                        r.path;
                }
                t.path = RemoveDotSegments(merged);
            }
            t.query = r.query;
        }
    }
    // The base's fragment is never inherited, even for an empty reference.
    t.fragment = r.fragment;
    return Canonical(std::move(t));
}

}  // namespace kavo::inet
