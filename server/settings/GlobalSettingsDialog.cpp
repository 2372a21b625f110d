/*
 * Fills a dialog from the settings it is handed, checks the input on OK and writes it back into
 * the same object. The check box for the browser's proxy only switches the proxy fields on or off;
 * everything else happens in accept(), which reads into locals, validates, closes the dialog and
 * then stores. Refused input returns before the first store, so the settings keep their old
 * values. The settings and the message service are held by reference and must outlive the dialog.
 */
#include "server/settings/GlobalSettingsDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "server/settings/ItemPropertySheetFields.h"

namespace kavo::settings {

using fields::MakeLabel;
using fields::Tr;

namespace {

// The lowest value accepted: 15 passes, 14 is refused. The message in accept() spells the number
// out, so the two must change together.
constexpr int kMinimumTimeOut = 15;

}  // namespace

// An empty `browserProxy` is replaced here because accept() calls the reader without a test, and
// calling an empty std::function throws.
GlobalSettingsDialog::GlobalSettingsDialog(engine::OskelSettingsValues& settings,
                                           ui::MessageBoxService& boxes, QWidget* owner,
                                           BrowserProxyReader browserProxy)
    : QDialog(owner),
      settings_(settings),
      boxes_(boxes),
      browserProxy_(browserProxy ? std::move(browserProxy)
                                 : BrowserProxyReader(&engine::ReadBrowserProxy)) {
    setObjectName(QStringLiteral("globalSettingsDialog"));
    setWindowTitle(Tr("全体の設定"));
    setMinimumWidth(460);

    auto* connection = new QGroupBox(Tr("接続の設定"), this);
    timeOut_ = fields::MakeNumericEdit(connection, "timeOutEdit", fields::kMaxDigits);
    timeOut_->setFixedWidth(64);
    auto* connectionRow = new QHBoxLayout(connection);
    connectionRow->addWidget(MakeLabel("タイムアウト：", timeOut_, connection));
    connectionRow->addWidget(timeOut_);
    connectionRow->addWidget(new QLabel(Tr("秒"), connection));
    connectionRow->addStretch(1);

    auto* proxy = new QGroupBox(Tr("デフォルトのプロキシ設定"), this);
    useBrowserProxy_ = new QCheckBox(Tr("IEと同じプロキシ設定を利用する"), proxy);
    useBrowserProxy_->setObjectName(QStringLiteral("useBrowserProxyCheck"));
    auto* grid = new QGridLayout(proxy);
    grid->addWidget(useBrowserProxy_, 0, 0, 1, 4);
    proxy_ = fields::AddProxyFields(grid, 1, proxy, "proxyHostEdit", fields::kMaxDigits);

    auto* more = new QGroupBox(Tr("チェックと通知"), this);
    checkHttps_ = new QCheckBox(Tr("httpsのページもチェックする"), more);
    checkHttps_->setObjectName(QStringLiteral("checkHttpsCheck"));
    notify_ = new QCheckBox(Tr("更新されたページをデスクトップに通知する"), more);
    notify_->setObjectName(QStringLiteral("notifyCheck"));
    auto* moreColumn = new QVBoxLayout(more);
    moreColumn->addWidget(checkHttps_);
    moreColumn->addWidget(notify_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(connection);
    layout->addWidget(proxy);
    layout->addWidget(more);
    fields::AddOkCancel(this, layout, "ｷｬﾝｾﾙ");

    fields::SetNumber(timeOut_, settings_.timeOut);
    useBrowserProxy_->setChecked(settings_.useBrowserProxy);
    checkHttps_->setChecked(settings_.checkHttps);
    notify_->setChecked(settings_.notify);
    // The proxy fields are filled only from a proxy the user typed. With the browser's proxy in
    // use, the stored host and port are a copy made at an earlier OK, so the fields stay blank;
    // with an empty host, a leftover port or user name is not shown either.
    if (!settings_.useBrowserProxy && !settings_.proxyHost.empty()) {
        proxy_.server->setText(fields::FromAnsi(settings_.proxyHost));
        fields::SetNumber(proxy_.port, settings_.proxyPort);
        proxy_.userName->setText(fields::FromAnsi(settings_.proxyUserName));
        proxy_.password->setText(fields::FromAnsi(settings_.proxyPassword));
    }
    // setChecked() does not emit clicked(), so the fields' first state has to be set by hand.
    UseBrowserProxyClicked();
    connect(useBrowserProxy_, &QCheckBox::clicked, this,
            &GlobalSettingsDialog::UseBrowserProxyClicked);
}

// The new values are already in `settings` when exec() returns: accept() stores them after
// QDialog::accept(), but the dialog's event loop ends only once accept() itself has returned.
bool GlobalSettingsDialog::Edit(engine::OskelSettingsValues& settings, ui::MessageBoxService& boxes,
                                QWidget* owner, BrowserProxyReader browserProxy) {
    GlobalSettingsDialog dialog(settings, boxes, owner, std::move(browserProxy));
    return dialog.exec() == QDialog::Accepted;
}

void GlobalSettingsDialog::UseBrowserProxyClicked() {
    proxy_.SetEnabled(!useBrowserProxy_->isChecked());
}

void GlobalSettingsDialog::accept() {
    const std::string caption = text::FromUtf8("全体の設定");
    const int timeOut = fields::ClampToInt32(fields::ReadUnsigned(timeOut_));
    if (timeOut < kMinimumTimeOut) {
        boxes_.Show(this, text::FromUtf8("タイムアウトは15秒以上の値を設定してください"), caption,
                    ui::MB_ICONINFORMATION);
        return;
    }
    const bool useBrowserProxy = useBrowserProxy_->isChecked();
    std::string host;
    int port = 0;
    std::string userName;
    std::string password;
    // With the browser's proxy in use the fields are not read, so a half-filled proxy cannot block
    // OK. An empty host means no proxy: no port is demanded, and the user name and password are
    // not read.
    if (!useBrowserProxy) {
        host = fields::ReadText(proxy_.server, fields::kGlobalTextBytes);
        if (!host.empty()) {
            port = fields::ClampToInt32(fields::ReadUnsigned(proxy_.port));
            if (port == 0) {
                boxes_.Show(this, text::FromUtf8("プロキシポートの指定がなされていません"), caption,
                            ui::MB_ICONINFORMATION);
                return;
            }
            userName = fields::ReadText(proxy_.userName, fields::kGlobalTextBytes);
            password = fields::ReadText(proxy_.password, fields::kGlobalTextBytes);
        }
    }
    // Both checks have passed and no early return follows, so the dialog cannot close with OK and
    // leave the values unstored.
    QDialog::accept();

    settings_.timeOut = timeOut;
    settings_.checkHttps = checkHttps_->isChecked();
    settings_.notify = notify_->isChecked();
    settings_.useBrowserProxy = useBrowserProxy;
    if (useBrowserProxy) {
        // The browser's proxy is read once, now, and kept as a copy; later changes in the browser
        // arrive only with another OK. No result gives an empty host and port 0.
        std::optional<engine::BrowserProxy> browser = browserProxy_();
        settings_.proxyHost = browser ? browser->host : std::string();
        settings_.proxyPort = browser ? browser->port : 0;
        settings_.proxyUserName.clear();
        settings_.proxyPassword.clear();
    } else {
        settings_.proxyHost = host;
        // Without a host only the host is replaced; the port, user name and password in the
        // settings keep their former values.
        if (!host.empty()) {
            settings_.proxyPort = port;
            settings_.proxyUserName = userName;
            settings_.proxyPassword = password;
        }
    }
}

}  // namespace kavo::settings
