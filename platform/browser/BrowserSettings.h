#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavo::browser {

// The browser's user settings as it keeps them in the registry, and the reading of them that the
// browser applies to its engine. The toolbar switches the same values (zone policies, cookie
// privacy templates, preferred language), so these functions are the one place that knows the
// layout. Text is CP932 (the values are ASCII in practice).

// Under the current user.
inline constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// One subkey a zone ("3" for the Internet zone); a policy is a DWORD value named by its URL
// action in four upper-case hexadecimal digits ("1400"); "CurrentLevel" is the zone's template
// level (0 = custom). The cookie privacy templates and preferences of a zone live in its subkey
// "Privacy".
inline constexpr char kZonesKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones";
inline constexpr char kInternationalKey[] = "Software\\Microsoft\\Internet Explorer\\International";
inline constexpr char kBrowserMainKey[] = "Software\\Microsoft\\Internet Explorer\\Main";
// Under the local machine: the browser's string value "Version".
inline constexpr char kBrowserKey[] = "Software\\Microsoft\\Internet Explorer";
inline constexpr char kBrowserVersion[] = "6.0.2900.5512";

inline constexpr int kInternetZone = 3;
inline constexpr std::uint32_t URLACTION_ACTIVEX_RUN = 0x1200;
inline constexpr std::uint32_t URLACTION_SCRIPT_RUN = 0x1400;
inline constexpr std::uint32_t URLACTION_COOKIES = 0x1A02;
inline constexpr std::uint32_t URLACTION_COOKIES_SESSION = 0x1A03;
inline constexpr std::uint32_t URLACTION_JAVA_PERMISSIONS = 0x1C00;
inline constexpr std::uint32_t URLPOLICY_ALLOW = 0;
inline constexpr std::uint32_t URLPOLICY_DISALLOW = 3;

enum class PrivacyType { FirstParty, ThirdParty };
inline constexpr std::uint32_t PRIVACY_TEMPLATE_NO_COOKIES = 0;
inline constexpr std::uint32_t PRIVACY_TEMPLATE_MEDIUM = 3;
inline constexpr std::uint32_t PRIVACY_TEMPLATE_CUSTOM = 100;

// A zone's policy for a URL action; nullopt when none is stored.
std::optional<std::uint32_t> GetZonePolicy(int zone, std::uint32_t action);
bool SetZonePolicy(int zone, std::uint32_t action, std::uint32_t policy);
// The zone's template level ("CurrentLevel"); the toolbar sets it to custom (0) after a change.
bool SetZoneCurrentLevel(int zone, std::uint32_t level);

// A zone's cookie privacy template and its custom preference text (used with the custom
// template); nullopt / empty when none is stored.
std::optional<std::uint32_t> GetPrivacyTemplate(int zone, PrivacyType type);
std::string GetPrivacyPreference(int zone, PrivacyType type);
bool SetPrivacyTemplate(int zone, PrivacyType type, std::uint32_t templ,
                        const std::string& preference = {});

// The leading number of the local machine's "Version" (at most 50 bytes); 0 when it is missing.
int BrowserMajorVersion();
// Writes kBrowserVersion when the local machine has no "Version" yet (one set by hand stays).
void InstallBrowserVersion();

// What the engine is told, read from the values above.
struct BrowserSettings {
    bool scriptsEnabled = true;
    bool firstPartyCookies = true;
    bool thirdPartyCookies = true;
    bool sessionCookiesOnly = false;  // before version 6: persistent cookies refused
    std::string acceptLanguage = "ja";
    // Proxy rules for the engine ("host:port" or "http=host:port;https=..."), empty for a direct
    // connection, and the hosts that bypass it (";" separated, "<local>" allowed).
    std::string proxy;
    std::string proxyBypass;
    // The user asked to be told of every script error ("Error Dlg Display On Every Error" = "yes").
    bool noticeEveryScriptError = false;
    int majorVersion = 0;

    friend bool operator==(const BrowserSettings&, const BrowserSettings&) = default;
};

// Reads the settings afresh. Missing values give the defaults above: scripts on, cookies on
// (medium privacy), Japanese, no proxy. A proxy text with characters outside host names, ports,
// scheme lists and bypass patterns is refused (direct connection), as it would reach the engine's
// command line.
BrowserSettings ReadBrowserSettings();

}  // namespace kavo::browser
