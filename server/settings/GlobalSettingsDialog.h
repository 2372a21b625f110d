#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "server/engine/OskelSettings.h"
#include "server/settings/ItemPropertySheetFields.h"

class QCheckBox;
class QLineEdit;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::settings {

// The modal dialog "全体の設定": the check time-out (15 seconds or more) and the default proxy,
// or the browser's own proxy. On OK it replaces the values in memory (`settings`); nothing is
// written to the settings file until the settings are saved. Cancel changes nothing.
//
// Two settings of their own: https pages checked too, and desktop notifications of updates.
//
// Object names: "timeOutEdit", "useBrowserProxyCheck", "proxyHostEdit", "proxyPortEdit",
// "proxyUserNameEdit", "proxyPasswordEdit", "checkHttpsCheck", "notifyCheck", "okButton",
// "cancelButton".
class GlobalSettingsDialog : public QDialog {
    Q_OBJECT

  public:
    using BrowserProxyReader = std::function<std::optional<engine::BrowserProxy>()>;

    // `browserProxy` reads the browser's proxy when OK is pressed with the browser proxy in use;
    // engine::ReadBrowserProxy when empty.
    GlobalSettingsDialog(engine::OskelSettingsValues& settings, ui::MessageBoxService& boxes,
                         QWidget* owner = nullptr, BrowserProxyReader browserProxy = {});

    // Shows the dialog modally over `owner`; true when it was closed with OK.
    static bool Edit(engine::OskelSettingsValues& settings, ui::MessageBoxService& boxes,
                     QWidget* owner, BrowserProxyReader browserProxy = {});

    void accept() override;

  private:
    void UseBrowserProxyClicked();

    engine::OskelSettingsValues& settings_;
    ui::MessageBoxService& boxes_;
    BrowserProxyReader browserProxy_;
    QLineEdit* timeOut_ = nullptr;
    QCheckBox* useBrowserProxy_ = nullptr;
    fields::ProxyFields proxy_;
    QCheckBox* checkHttps_ = nullptr;
    QCheckBox* notify_ = nullptr;
};

}  // namespace kavo::settings
