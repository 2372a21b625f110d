#pragma once

#include <QObject>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/browser/BrowserSettings.h"

namespace kavo::browser {

class BrowserProcess;

// Keeps the engine in step with the browser's settings in the registry: scripts of the Internet
// zone, cookies (first- and third-party), the preferred languages. The settings are read when it
// is created and again before every top-level navigation of any window when the registry files
// changed since, so a page opened or reloaded after a change sees it. The proxy reaches the engine
// only at start (see EngineOptionsFromSettings). Lives as a child of the process.
class BrowserSettingsApplier : public QObject {
    Q_OBJECT
  public:
    explicit BrowserSettingsApplier(BrowserProcess& process);
    ~BrowserSettingsApplier() override;

    // Reads the settings again if the registry changed, and applies them.
    void Refresh();
    const BrowserSettings& Current() const { return current_; }

  private:
    struct CookieRules {
        std::atomic<bool> firstParty{true};
        std::atomic<bool> thirdParty{true};
    };
    using Stamp = std::vector<std::filesystem::file_time_type>;

    void Apply(const BrowserSettings& settings);
    static Stamp RegistryStamp();

    BrowserProcess& process_;
    std::shared_ptr<CookieRules> cookies_;
    BrowserSettings current_;
    Stamp stamp_;
    bool applied_ = false;
};

}  // namespace kavo::browser
