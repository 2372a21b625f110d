#include "server/settings/GlobalSettingsDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "server/settings/ItemPropertySheetFields.h"

namespace kavo::settings {

using fields::Tr;

namespace {

constexpr std::size_t kTextBytes = 999;
constexpr int kDigits = 254;
constexpr int kMinimumTimeOut = 15;

QLabel* Label(const char* utf8, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(Tr(utf8), parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

GlobalSettingsDialog::GlobalSettingsDialog(engine::OskelSettingsValues& settings,
                                           ui::MessageBoxService& boxes, QWidget* owner,
                                           BrowserProxyReader browserProxy)
    : QDialog(owner),
      settings_(settings),
      boxes_(boxes),
      browserProxy_(browserProxy ? std::move(browserProxy) : BrowserProxyReader(
                                                                 &engine::ReadBrowserProxy)) {
    setObjectName(QStringLiteral("globalSettingsDialog"));
    setWindowTitle(Tr("全体の設定"));
    setMinimumWidth(460);

    auto* connection = new QGroupBox(Tr("接続の設定"), this);
    timeOut_ = fields::MakeNumericEdit(connection, "timeOutEdit", kDigits);
    timeOut_->setFixedWidth(64);
    auto* connectionRow = new QHBoxLayout(connection);
    connectionRow->addWidget(Label("タイムアウト：", timeOut_, connection));
    connectionRow->addWidget(timeOut_);
    connectionRow->addWidget(new QLabel(Tr("秒"), connection));
    connectionRow->addStretch(1);

    auto* proxy = new QGroupBox(Tr("デフォルトのプロキシ設定"), this);
    useBrowserProxy_ = new QCheckBox(Tr("IEと同じプロキシ設定を利用する"), proxy);
    useBrowserProxy_->setObjectName(QStringLiteral("useBrowserProxyCheck"));
    host_ = fields::MakeTextEdit(proxy, "proxyHostEdit");
    port_ = fields::MakeNumericEdit(proxy, "proxyPortEdit", kDigits);
    port_->setFixedWidth(64);
    userName_ = fields::MakeTextEdit(proxy, "proxyUserNameEdit");
    password_ = fields::MakePasswordEdit(proxy, "proxyPasswordEdit");
    auto* grid = new QGridLayout(proxy);
    grid->addWidget(useBrowserProxy_, 0, 0, 1, 4);
    grid->addWidget(Label("プロキシサーバー：", host_, proxy), 1, 0);
    grid->addWidget(host_, 1, 1);
    grid->addWidget(Label("ポート：", port_, proxy), 1, 2);
    grid->addWidget(port_, 1, 3);
    grid->addWidget(Label("認証用ユーザー名：", userName_, proxy), 2, 0);
    grid->addWidget(userName_, 2, 1, 1, 3);
    grid->addWidget(Label("認証用パスワード：", password_, proxy), 3, 0);
    grid->addWidget(password_, 3, 1, 1, 3);
    grid->addWidget(new QLabel(Tr("プロキシサーバー欄を空白にするとプロキシを利用しません"), proxy),
                    4, 0, 1, 4);
    grid->setColumnStretch(1, 1);

    auto* ok = new QPushButton(Tr("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Tr("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(ok, &QPushButton::clicked, this, &GlobalSettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &GlobalSettingsDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(connection);
    layout->addWidget(proxy);
    layout->addLayout(buttons);

    fields::SetNumber(timeOut_, settings_.timeOut);
    useBrowserProxy_->setChecked(settings_.useBrowserProxy);
    if (!settings_.useBrowserProxy && !settings_.proxyHost.empty()) {
        host_->setText(fields::FromAnsi(settings_.proxyHost));
        fields::SetNumber(port_, settings_.proxyPort);
        userName_->setText(fields::FromAnsi(settings_.proxyUserName));
        password_->setText(fields::FromAnsi(settings_.proxyPassword));
    }
    UseBrowserProxyClicked();
    connect(useBrowserProxy_, &QCheckBox::clicked, this,
            &GlobalSettingsDialog::UseBrowserProxyClicked);
}

bool GlobalSettingsDialog::Edit(engine::OskelSettingsValues& settings,
                                ui::MessageBoxService& boxes, QWidget* owner,
                                BrowserProxyReader browserProxy) {
    GlobalSettingsDialog dialog(settings, boxes, owner, std::move(browserProxy));
    return dialog.exec() == QDialog::Accepted;
}

void GlobalSettingsDialog::UseBrowserProxyClicked() {
    const bool own = !useBrowserProxy_->isChecked();
    for (QLineEdit* edit : {host_, port_, userName_, password_}) {
        edit->setEnabled(own);
    }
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
    if (!useBrowserProxy) {
        host = fields::ReadText(host_, kTextBytes);
        if (!host.empty()) {
            port = fields::ClampToInt32(fields::ReadUnsigned(port_));
            if (port == 0) {
                boxes_.Show(this, text::FromUtf8("プロキシポートの指定がなされていません"), caption,
                            ui::MB_ICONINFORMATION);
                return;
            }
            userName = fields::ReadText(userName_, kTextBytes);
            password = fields::ReadText(password_, kTextBytes);
        }
    }
    QDialog::accept();

    settings_.timeOut = timeOut;
    settings_.useBrowserProxy = useBrowserProxy;
    if (useBrowserProxy) {
        std::optional<engine::BrowserProxy> browser = browserProxy_();
        settings_.proxyHost = browser ? browser->host : std::string();
        settings_.proxyPort = browser ? browser->port : 0;
        settings_.proxyUserName.clear();
        settings_.proxyPassword.clear();
    } else {
        settings_.proxyHost = host;
        if (!host.empty()) {
            settings_.proxyPort = port;
            settings_.proxyUserName = userName;
            settings_.proxyPassword = password;
        }
    }
}

}  // namespace kavo::settings
