#include "server/engine/OskelSettings.h"

#include <climits>

#include "common/CredentialForms.h"
#include "common/UserFolder.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "server/engine/ItemList.h"
#include "server/engine/ReasonFile.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::engine {
namespace {

constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// ProxyServer is read into 500 bytes, the terminating zero included.
constexpr std::size_t kProxyServerBytes = 500;

// Leading decimal digits; none gives 0. Saturates instead of overflowing.
int LeadingNumber(std::string_view text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

// False when the key was to be written and could not be.
bool WriteOptionalFlag(const std::filesystem::path& file, const char* key, bool value,
                       bool byDefault) {
    constexpr const char* kAbsent = "\x01";
    if (value != byDefault ||
        profile::GetString(file, OskelSettings::kSection, key, kAbsent) != kAbsent) {
        return profile::WriteInt(file, OskelSettings::kSection, key, value ? 1 : 0);
    }
    return true;
}

}  // namespace

std::optional<BrowserProxy> ParseBrowserProxy(const std::string& proxyServer) {
    const std::size_t colon = proxyServer.find(':');
    if (proxyServer.empty() || colon == std::string::npos) {
        return std::nullopt;
    }
    BrowserProxy proxy;
    proxy.host = proxyServer.substr(0, colon);
    proxy.port = LeadingNumber(std::string_view(proxyServer).substr(colon + 1));
    return proxy;
}

std::optional<BrowserProxy> ReadBrowserProxy() {
    const registry::Key key =
        registry::Key::Open(registry::Hive::CurrentUser, kInternetSettingsKey);
    if (!key) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> enabled = key.GetDword("ProxyEnable");
    if (!enabled || *enabled == 0) {
        return std::nullopt;
    }
    const std::optional<std::string> server = key.GetString("ProxyServer", kProxyServerBytes);
    if (!server) {
        return std::nullopt;
    }
    return ParseBrowserProxy(*server);
}

OskelSettings::OskelSettings(Context context) : context_(std::move(context)) {
    if (!context_.browserProxy) {
        context_.browserProxy = [] { return ReadBrowserProxy(); };
    }
}

bool OskelSettings::LoadSettings() {
    dataFilePath_ = context_.folder.DataFile();
    const std::filesystem::path file = context_.folder.GeneralSettingsFile();

    values_.timeOut = profile::GetInt(file, kSection, "TimeOut", 300);
    values_.useBrowserProxy = profile::GetInt(file, kSection, "UseIEProxy", 1) != 0;
    if (values_.useBrowserProxy) {
        if (std::optional<BrowserProxy> proxy = context_.browserProxy()) {
            values_.proxyHost = proxy->host;
            values_.proxyPort = proxy->port;
        } else {
            values_.proxyHost.clear();
            values_.proxyPort = 0;
        }
        values_.proxyUserName.clear();
        values_.proxyPassword.clear();
    } else {
        values_.proxyHost = profile::GetString(file, kSection, "ProxyServer", {}, 500);
        values_.proxyPort = profile::GetInt(file, kSection, "ProxyServerPort", 8080);
        // An empty user name leaves both credentials as they were; one that decodes to nothing
        // (odd length, junk) empties the name and leaves the password.
        const std::string user = profile::GetString(file, kSection, "ProxyUserName", {});
        if (!user.empty()) {
            values_.proxyUserName = common::DecodeComplementHex(user);
        }
        if (!user.empty() && !values_.proxyUserName.empty()) {
            const std::string password = profile::GetString(file, kSection, "ProxyPassword", {});
            if (!password.empty()) {
                values_.proxyPassword = common::DecodeProtectedPassword(password);
            }
        }
    }
    values_.dblClkOpenUrl = profile::GetInt(file, kSection, "DblClkOpenUrl", 0) != 0;
    values_.checkHttps = profile::GetInt(file, kSection, "CheckHttps", 0) != 0;
    values_.notify = profile::GetInt(file, kSection, "Notify", 1) != 0;

    const bool loaded = context_.dataFile.Load(dataFilePath_, context_.items);
    LoadReasons(ReasonFileFor(dataFilePath_), context_.items);
    return loaded;
}

OskelSettings::SaveResult OskelSettings::SaveSettings() {
    const std::filesystem::path file = context_.folder.GeneralSettingsFile();
    // Every key is tried and the data file saved even when a key could not be written; the
    // result says so then, so that nobody is told the settings were saved.
    bool written = profile::WriteInt(file, kSection, "TimeOut", values_.timeOut);
    written =
        profile::WriteInt(file, kSection, "UseIEProxy", values_.useBrowserProxy ? 1 : 0) && written;
    if (!values_.useBrowserProxy) {
        written = profile::WriteString(file, kSection, "ProxyServer", values_.proxyHost) && written;
        written =
            profile::WriteInt(file, kSection, "ProxyServerPort", values_.proxyPort) && written;
        written = profile::WriteString(file, kSection, "ProxyUserName",
                                       common::EncodeComplementHex(values_.proxyUserName)) &&
                  written;
        // Without the user's protection key the password is not written at all (never in the
        // clear); the file keeps the value it had.
        if (std::optional<std::string> sealed =
                common::EncodeProtectedPassword(values_.proxyPassword)) {
            written = profile::WriteString(file, kSection, "ProxyPassword", *sealed) && written;
        }
    }
    written = profile::WriteInt(file, kSection, "DblClkOpenUrl", values_.dblClkOpenUrl ? 1 : 0) &&
              written;
    // Keys of their own: a file that never had them keeps its form while they are at defaults.
    written = WriteOptionalFlag(file, "CheckHttps", values_.checkHttps, false) && written;
    written = WriteOptionalFlag(file, "Notify", values_.notify, true) && written;

    if (dataFilePath_.empty()) {
        dataFilePath_ = context_.folder.DataFile();
    }
    // The reasons change with every check, also when the data file was saved on its own (a
    // client asking for its path).
    IgnoreFailure(SaveReasons(ReasonFileFor(dataFilePath_), context_.items),
                  "a failed write loses only the reasons");
    if (!context_.items.ItemsDirty()) {
        return {written, true};
    }
    return {written, context_.dataFile.Save(dataFilePath_, context_.items)};
}

void OskelSettings::AttachEngine(EngineSettingsTarget* engine) {
    engine_ = engine;
    if (!engine_) {
        return;
    }
    engine_->SetTimeOut(values_.timeOut);
    engine_->SetCheckHttps(values_.checkHttps);
    if (!values_.proxyHost.empty()) {
        engine_->SetDefaultProxy(values_.proxyHost, values_.proxyPort, values_.proxyUserName,
                                 values_.proxyPassword);
    }
}

}  // namespace kavo::engine
