/*
 * Reads and writes the browser's settings in the registry and boils them down to the values the
 * engine is given. Nothing is cached: each call opens its key again, and the setters create the
 * key when needed. Missing values come back as nullopt, an empty text or 0, and
 * ReadBrowserSettings turns those into defaults. The major version decides which of two sets of
 * cookie settings it consults.
 */
#include "platform/browser/BrowserSettings.h"

#include <cstdio>

#include "platform/registry/Registry.h"

namespace kavo::browser {

namespace {

using registry::Hive;
using registry::Key;

constexpr std::size_t kVersionBytes = 50;
constexpr std::size_t kLanguageBytes = 30;
constexpr std::size_t kProxyBytes = 500;

// Zone 3 gives a path ending in \Zones\3.
std::string ZonePath(int zone) {
    return std::string(kZonesKey) + "\\" + std::to_string(zone);
}

std::string ActionName(std::uint32_t action) {
    char name[16];
    // Pads to four digits: 0x1A02 becomes 1A02, and 0x12 would become 0012. The eight digits of
    // the largest 32-bit action still fit the buffer.
    std::snprintf(name, sizeof name, "%04X", static_cast<unsigned>(action));
    return name;
}

const char* TemplateName(PrivacyType type) {
    return type == PrivacyType::FirstParty ? "FirstPartyTemplate" : "ThirdPartyTemplate";
}

const char* PreferenceName(PrivacyType type) {
    return type == PrivacyType::FirstParty ? "FirstPartyPreference" : "ThirdPartyPreference";
}

// Proxy and bypass texts go onto the engine's command line: only the characters of host names,
// addresses, ports, scheme lists and bypass patterns, and never something that reads as a switch.
bool SafeProxyText(const std::string& text) {
    // An empty text is refused as well, so the caller keeps its empty default. A dash is barred
    // only at the front: my-proxy:80 passes, -proxy does not.
    if (text.empty() || text.front() == '-') {
        return false;
    }
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':' ||
                        c == ';' || c == '=' || c == '[' || c == ']' || c == '/' || c == '*' ||
                        c == '<' || c == '>' || c == ',';
        // One other character, such as a space or a quote, refuses the whole text; nothing is
        // stripped.
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool PolicyAllows(int zone, std::uint32_t action) {
    // No stored policy counts as allowed. A stored one allows only when it is 0, so 3 and every
    // other value refuse.
    return GetZonePolicy(zone, action).value_or(URLPOLICY_ALLOW) == URLPOLICY_ALLOW;
}

}  // namespace

std::optional<std::uint32_t> GetZonePolicy(int zone, std::uint32_t action) {
    return Key::Open(Hive::CurrentUser, ZonePath(zone)).GetDword(ActionName(action));
}

bool SetZonePolicy(int zone, std::uint32_t action, std::uint32_t policy) {
    return Key::Create(Hive::CurrentUser, ZonePath(zone)).SetDword(ActionName(action), policy);
}

bool SetZoneCurrentLevel(int zone, std::uint32_t level) {
    return Key::Create(Hive::CurrentUser, ZonePath(zone)).SetDword("CurrentLevel", level);
}

std::optional<std::uint32_t> GetPrivacyTemplate(int zone, PrivacyType type) {
    return Key::Open(Hive::CurrentUser, ZonePath(zone) + "\\Privacy").GetDword(TemplateName(type));
}

std::string GetPrivacyPreference(int zone, PrivacyType type) {
    return Key::Open(Hive::CurrentUser, ZonePath(zone) + "\\Privacy")
        .GetString(PreferenceName(type))
        .value_or(std::string());
}

bool SetPrivacyTemplate(int zone, PrivacyType type, std::uint32_t templ,
                        const std::string& preference) {
    const Key key = Key::Create(Hive::CurrentUser, ZonePath(zone) + "\\Privacy");
    // The preference is written only after the template succeeded, so false can mean that the
    // template alone changed. The default empty preference replaces an older text.
    return key.SetDword(TemplateName(type), templ) &&
           key.SetString(PreferenceName(type), preference);
}

int BrowserMajorVersion() {
    const std::optional<std::string> version =
        Key::Open(Hive::LocalMachine, kBrowserKey).GetString("Version", kVersionBytes);
    int major = 0;
    if (version) {
        for (char c : *version) {
            // Stops at the first character that is not a digit: 6.0.2900.5512 gives 6, and a text
            // that starts with a letter gives 0. Checking before each step keeps the result at
            // 10009 or less, so it cannot overflow.
            if (c < '0' || c > '9' || major > 1000) {
                break;
            }
            major = major * 10 + (c - '0');
        }
    }
    return major;
}

void InstallBrowserVersion() {
    const Key key = Key::Create(Hive::LocalMachine, kBrowserKey);
    // Without the value the browser counts as the current version: the settings read from the
    // registry behave the same, only other programs that ask see no version.
    if (key && !key.HasValue("Version") && !key.SetString("Version", kBrowserVersion)) {
        std::fprintf(stderr, "browser: cannot write its version to the registry\n");
    }
}

BrowserSettings ReadBrowserSettings() {
    BrowserSettings s;
    s.majorVersion = BrowserMajorVersion();
    s.scriptsEnabled = PolicyAllows(kInternetZone, URLACTION_SCRIPT_RUN);
    // The custom template (100) counts as on too, since its preference text is not read here. A
    // missing version reads as 0 and takes the older branch.
    if (s.majorVersion > 5) {
        // Only the "no cookies" template refuses them; an unreadable one counts as on.
        s.firstPartyCookies = GetPrivacyTemplate(kInternetZone, PrivacyType::FirstParty)
                                  .value_or(PRIVACY_TEMPLATE_MEDIUM) != PRIVACY_TEMPLATE_NO_COOKIES;
        s.thirdPartyCookies = GetPrivacyTemplate(kInternetZone, PrivacyType::ThirdParty)
                                  .value_or(PRIVACY_TEMPLATE_MEDIUM) != PRIVACY_TEMPLATE_NO_COOKIES;
    } else {
        // The older browser had two zone actions: stored cookies and per-session cookies.
        const bool stored = PolicyAllows(kInternetZone, URLACTION_COOKIES);
        const bool session = PolicyAllows(kInternetZone, URLACTION_COOKIES_SESSION);
        // Either kind allowed turns cookies on for both parties. With stored at 3 and session at 0
        // they are on for the session only; with both at 3 they are off and sessionCookiesOnly
        // stays false.
        s.firstPartyCookies = s.thirdPartyCookies = stored || session;
        s.sessionCookiesOnly = !stored && session;
    }
    // An empty stored text keeps the default language.
    if (auto lang = Key::Open(Hive::CurrentUser, kInternationalKey)
                        .GetString("AcceptLanguage", kLanguageBytes);
        lang && !lang->empty()) {
        s.acceptLanguage = *lang;
    }
    const Key inet = Key::Open(Hive::CurrentUser, kInternetSettingsKey);
    if (inet.GetDword("ProxyEnable").value_or(0) != 0) {
        const std::string server = inet.GetString("ProxyServer", kProxyBytes).value_or("");
        // The bypass list is read only once the server text was accepted. A refused list leaves
        // the proxy in use without exceptions.
        if (SafeProxyText(server)) {
            s.proxy = server;
            const std::string bypass = inet.GetString("ProxyOverride", kProxyBytes).value_or("");
            if (SafeProxyText(bypass)) {
                s.proxyBypass = bypass;
            }
        }
    }
    const std::string every = Key::Open(Hive::CurrentUser, kBrowserMainKey)
                                  .GetString("Error Dlg Display On Every Error")
                                  .value_or("no");
    // Only these three spellings count; yEs, for example, reads as no.
    s.noticeEveryScriptError = every == "yes" || every == "Yes" || every == "YES";
    return s;
}

}  // namespace kavo::browser
