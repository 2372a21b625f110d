#include "platform/browser/BrowserSettingsApplier.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/registry/Registry.h"

namespace kavo::browser {

namespace {

// The engine takes the languages as a plain list, best first, and weighs them itself:
// "en,ja;q=0.5" becomes "en,ja".
QString EngineLanguages(const std::string& acceptLanguage) {
    QStringList languages;
    for (const QString& part :
         QString::fromStdString(acceptLanguage).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString language = part.section(QLatin1Char(';'), 0, 0).trimmed();
        if (!language.isEmpty()) {
            languages << language;
        }
    }
    return languages.join(QLatin1Char(','));
}

}  // namespace

BrowserSettingsApplier::BrowserSettingsApplier(BrowserProcess& process)
    : QObject(&process), process_(process), cookies_(std::make_shared<CookieRules>()) {
    // The filter runs on the engine's network thread: it reads only the shared atomic rules.
    process_.Profile()->cookieStore()->setCookieFilter(
        [rules = cookies_](const QWebEngineCookieStore::FilterRequest& request) {
            return request.thirdParty ? rules->thirdParty.load() : rules->firstParty.load();
        });
    Refresh();
    process_.AddWindowSetup([this](BrowserWindow& window) {
        connect(window.Page(), &BrowserPage::beforeNavigate, this,
                [this](const NavigationRequest& request) {
                    if (request.frame.IsTop()) {
                        Refresh();
                    }
                });
    });
}

// The filter holds its own reference to the rules, so it may outlive this object with the
// profile (both are children of the process, and the profile goes first).
BrowserSettingsApplier::~BrowserSettingsApplier() = default;

BrowserSettingsApplier::Stamp BrowserSettingsApplier::RegistryStamp() {
    Stamp stamp;
    for (registry::Hive hive : {registry::Hive::CurrentUser, registry::Hive::LocalMachine}) {
        std::error_code ec;
        stamp.push_back(std::filesystem::last_write_time(registry::HiveFile(hive), ec));
    }
    return stamp;
}

void BrowserSettingsApplier::Refresh() {
    Stamp stamp = RegistryStamp();
    if (applied_ && stamp == stamp_) {
        return;
    }
    stamp_ = std::move(stamp);
    Apply(ReadBrowserSettings());
}

void BrowserSettingsApplier::Apply(const BrowserSettings& settings) {
    QWebEngineProfile* profile = process_.Profile();
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                                      settings.scriptsEnabled);
    cookies_->firstParty = settings.firstPartyCookies;
    cookies_->thirdParty = settings.thirdPartyCookies;
    if (!profile->isOffTheRecord()) {
        profile->setPersistentCookiesPolicy(settings.sessionCookiesOnly
                                                ? QWebEngineProfile::NoPersistentCookies
                                                : QWebEngineProfile::AllowPersistentCookies);
    }
    profile->setHttpAcceptLanguage(EngineLanguages(settings.acceptLanguage));
    current_ = settings;
    applied_ = true;
}

}  // namespace kavo::browser
