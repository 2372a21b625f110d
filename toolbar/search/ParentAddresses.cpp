#include "toolbar/search/ParentAddresses.h"

#include <algorithm>
#include <array>

#include "platform/text/AsciiText.h"

namespace kavo::search {
namespace {

constexpr std::array<std::string_view, 16> kGenericDomains = {
    "com",    "net", "org", "biz", "info", "name", "aero", "coop",
    "museum", "pro", "edu", "gov", "mil",  "int",  "arpa", "nato"};

// The two-letter country codes, 246 of them, back to back.
constexpr std::string_view kCountryCodes =
    "acadaeafagaialamanaoaqarasatauawazbabbbdbebfbgbhbibjbmbnbobrbsbtbvbwbybzcacccdcfcgchcickclcm"
    "cncocrcucvcxcyczdedjdkdmdodzeceeegeheresetfifjfkfmfofrfxgagbgdgegfggghgiglgmgngpgqgrgsgtgugw"
    "gyhkhmhnhrhthuidieiliminioiqirisitjejmjojpkekgkhkikmknkpkrkwkykzlalblclilklrlsltlulvlymamcmd"
    "mgmhmkmlmmmnmompmqmrmsmtmumvmwmxmymznancnenfngninlnonpnrnunzompapepfpgphpkplpmpnprpsptpwpyqa"
    "rerorurwsasbscsdsesgshsisjskslsmsnsosrstsvsysztctdtftgthtjtktmtntotptrtttvtwtzuaugukumusuyuz"
    "vavcvevgvivnvuwfwsyeytyuzazmzrzw";

constexpr std::array<std::string_view, 8> kSecondLevelLabels = {"co", "ne", "or", "ac",
                                                                "go", "ad", "gr", "ed"};

void TrimSlashes(std::string& text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
}

// Looks only at the first label, so "co.jp" matches through "co" and the dot at index 2. The size
// test comes first because it guards host[2].
bool StartsWithSecondLevelLabel(std::string_view host) {
    if (host.size() < 3 || host[2] != '.') {
        return false;
    }
    return std::any_of(
        kSecondLevelLabels.begin(), kSecondLevelLabels.end(),
        [&](std::string_view label) { return text::EqualsNoCaseAscii(host.substr(0, 2), label); });
}

}  // namespace

bool IsTopLevelDomain(std::string_view name) {
    if (std::any_of(kGenericDomains.begin(), kGenericDomains.end(),
                    [&](std::string_view d) { return text::EqualsNoCaseAscii(name, d); })) {
        return true;
    }
    if (name.size() != 2) {
        return false;
    }
    // Steps by two so that a pair never straddles two codes: "da" occurs across "ad" and "ae" but
    // is not accepted.
    for (std::size_t i = 0; i + 1 < kCountryCodes.size(); i += 2) {
        if (text::EqualsNoCaseAscii(name, kCountryCodes.substr(i, 2))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ParentAddresses(std::string_view url) {
    std::vector<std::string> list;
    std::string address(url);
    TrimSlashes(address);
    if (address.empty()) {
        return list;
    }
    // Folder steps.
    for (;;) {
        const std::size_t slash = address.rfind('/');
        if (slash == std::string::npos) {
            break;
        }
        address.erase(slash + 1);
        if (address.ends_with("://")) {
            break;
        }
        list.push_back(address);
        // Without the trim the next rfind would find the same slash again and the loop would not
        // end. It also skips a run of slashes in one step.
        TrimSlashes(address);
    }
    if (list.empty()) {
        return list;
    }
    // Host steps, from the site's root.
    const std::string& root = list.back();
    const std::size_t schemeEnd = root.find("://");
    if (schemeEnd == std::string::npos) {
        return list;
    }
    // Scheme and host are copied out here because `root` refers into `list` and may dangle after
    // the first push_back below.
    const std::string scheme = root.substr(0, schemeEnd + 3);
    std::string host = root.substr(schemeEnd + 3);
    TrimSlashes(host);
    // "host:port": the port is no label of the name (else "com:8080" would pass as a site).
    std::string port;
    if (const std::size_t colon = host.rfind(':');
        colon != std::string::npos && colon + 1 < host.size() &&
        std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        port = host.substr(colon);
        host.erase(colon);
    }
    for (;;) {
        const std::size_t dot = host.find('.');
        if (dot == std::string::npos) {
            break;
        }
        host.erase(0, dot + 1);
        // Tested before the push, so the registry name itself is not listed. A host without a dot,
        // such as "localhost", adds nothing.
        if (IsTopLevelDomain(host) || StartsWithSecondLevelLabel(host)) {
            break;
        }
        list.push_back(scheme + host + port + "/");
    }
    return list;
}

}  // namespace kavo::search
