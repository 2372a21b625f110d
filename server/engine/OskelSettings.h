#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavo::common {
class UserFolder;
}

namespace kavo::engine {

class ItemList;
class TargetDataFile;

// What the settings hand to the check engine when the checker is built: the time-out of one
// check and the default proxy. The check engine implements it.
class EngineSettingsTarget {
  public:
    virtual void SetTimeOut(int seconds) = 0;
    virtual void SetDefaultProxy(const std::string& host, int port, const std::string& userName,
                                 const std::string& password) = 0;
    // Whether https pages are checked.
    virtual void SetCheckHttps(bool /*on*/) {}

  protected:
    ~EngineSettingsTarget() = default;
};

// The browser's own proxy, "host:port" in the user's Internet settings.
struct BrowserProxy {
    std::string host;  // CP932
    int port = 0;
};

// Reads HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings: nullopt
// when the key is missing, ProxyEnable is missing or 0, ProxyServer is missing, empty, longer
// than 499 bytes or has no ":". The whole ProxyServer text is one host and port: a list with one
// entry per protocol is not taken apart. The port is the leading digits after the colon (none: 0).
[[nodiscard]] std::optional<BrowserProxy> ReadBrowserProxy();
// The same parsing of a ProxyServer text.
[[nodiscard]] std::optional<BrowserProxy> ParseBrowserProxy(const std::string& proxyServer);

// The server's settings in memory (main thread only). Texts are CP932.
struct OskelSettingsValues {
    int timeOut = 300;  // seconds
    bool useBrowserProxy = true;
    std::string proxyHost;  // empty: no proxy
    int proxyPort = 0;
    std::string proxyUserName;
    std::string proxyPassword;  // never logged or shown
    bool dblClkOpenUrl = false;
    bool checkHttps = false;  // https pages are checked too (over TLS)
    bool notify = true;       // a desktop notification names the pages found updated
};

// Section "Oskel" of the general settings file together with the data file: loaded when the
// checker is built and by the settings window's reload, saved at the server's end and by the
// settings window's save.
class OskelSettings {
  public:
    struct Context {
        common::UserFolder& folder;  // the general settings file and the data file path
        ItemList& items;
        TargetDataFile& dataFile;
        // The browser proxy reader; ReadBrowserProxy by default.
        std::function<std::optional<BrowserProxy>()> browserProxy = {};
    };

    explicit OskelSettings(Context context);

    // Reads section "Oskel", then loads the data file into the item list; the data file's result.
    [[nodiscard]] bool LoadSettings();
    // What a save wrote. The data file tells its own failure to the user; a key of the settings
    // file that could not be written is told by nobody else.
    struct SaveResult {
        bool keysWritten = true;
        bool dataFileSaved = true;
        explicit operator bool() const { return keysWritten && dataFileSaved; }
    };
    // Writes section "Oskel" and, when ItemsDirty is set, saves the data file; true when both
    // were written. With the browser proxy in use the four proxy keys are left as they are.
    [[nodiscard]] SaveResult SaveSettings();

    // Remembers the engine (null forgets it). Given one, sets its time-out and, when a proxy host
    // is set, its default proxy.
    void AttachEngine(EngineSettingsTarget* engine);
    EngineSettingsTarget* Engine() const { return engine_; }

    OskelSettingsValues& values() { return values_; }
    const OskelSettingsValues& values() const { return values_; }
    // The data file of the last LoadSettings (empty before it).
    const std::filesystem::path& DataFilePath() const { return dataFilePath_; }

    static constexpr const char* kSection = "Oskel";

  private:
    Context context_;
    OskelSettingsValues values_;
    EngineSettingsTarget* engine_ = nullptr;
    std::filesystem::path dataFilePath_;
};

}  // namespace kavo::engine
