/*
 * Edits an item's login, its own proxy and its address caching. Login and proxy sit together
 * behind `item.access`; Leave and Apply each copy that value, change the copy and hand it back
 * whole through Assign. Leave stores the proxy server and port because it can refuse a missing
 * port, and Apply stores the rest. The default-proxy check box decides whether the proxy fields
 * are enabled, checked and stored at all.
 */
#include "server/settings/ItemPropertySheetOptionsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "server/settings/ItemPropertySheetFields.h"

namespace kavo::settings {

using fields::MakeLabel;
using fields::Tr;

namespace {

QLabel* Note(const char* utf8, QWidget* parent) {
    auto* label = new QLabel(Tr(utf8), parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ItemPropertySheetOptionsPage::ItemPropertySheetOptionsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("optionsPage"));

    auto* auth = new QGroupBox(Tr("ユーザー認証　(Basic認証のみ対応）"), this);
    userName_ = fields::MakeTextEdit(auth, "userNameEdit");
    password_ = fields::MakePasswordEdit(auth, "passwordEdit");
    auto* authGrid = new QGridLayout(auth);
    authGrid->addWidget(MakeLabel("ユーザー名：", userName_, auth), 0, 0);
    authGrid->addWidget(userName_, 0, 1);
    authGrid->addWidget(MakeLabel("パスワード：", password_, auth), 1, 0);
    authGrid->addWidget(password_, 1, 1);
    authGrid->setColumnStretch(1, 1);

    auto* proxy = new QGroupBox(Tr("プロキシ"), this);
    useDefaultProxy_ = new QCheckBox(Tr("デフォルトのプロキシ設定を利用する"), proxy);
    useDefaultProxy_->setObjectName(QStringLiteral("useDefaultProxyCheck"));
    auto* proxyGrid = new QGridLayout(proxy);
    proxyGrid->addWidget(useDefaultProxy_, 0, 0, 1, 4);
    proxy_ = fields::AddProxyFields(proxyGrid, 1, proxy, "proxyServerEdit", fields::kMaxDigits);

    auto* cache = new QGroupBox(Tr("IPアドレスのキャッシュ"), this);
    cacheAddress_ = new QCheckBox(Tr("IPアドレスをキャッシュする（通常はON)"), cache);
    cacheAddress_->setObjectName(QStringLiteral("cacheAddressCheck"));
    auto* cacheBox = new QVBoxLayout(cache);
    cacheBox->addWidget(cacheAddress_);
    cacheBox->addWidget(
        Note("チェック対象がDynamic DNSなどを利用したIPが固定でないサイトである場合"
             "チェックを外した方が良いかもしれません。",
             cache));

    auto* page = new QVBoxLayout(this);
    page->addWidget(auth);
    page->addWidget(proxy);
    page->addWidget(cache);
    page->addStretch(1);

    // `clicked` is emitted for the user's clicks but not for setChecked, which is why Open calls
    // EnableProxyFields itself.
    connect(useDefaultProxy_, &QCheckBox::clicked, this,
            &ItemPropertySheetOptionsPage::EnableProxyFields);
}

void ItemPropertySheetOptionsPage::Open(const engine::TargetItem& item) {
    const engine::ItemAccess& access = *item.access;
    userName_->setText(fields::FromAnsi(access.userName));
    password_->setText(fields::FromAnsi(access.password));
    useDefaultProxy_->setChecked(access.useDefaultProxy);
    // Otherwise the proxy fields are left untouched, so a newly built page shows an empty port
    // rather than a stored number that is not in use.
    if (!access.useDefaultProxy && !access.proxyServer.empty()) {
        proxy_.server->setText(fields::FromAnsi(access.proxyServer));
        fields::SetNumber(proxy_.port, access.proxyPort);
        proxy_.userName->setText(fields::FromAnsi(access.proxyUserName));
        proxy_.password->setText(fields::FromAnsi(access.proxyPassword));
    }
    EnableProxyFields();
    cacheAddress_->setChecked(item.cacheAddress);
}

void ItemPropertySheetOptionsPage::EnableProxyFields() {
    proxy_.SetEnabled(!useDefaultProxy_->isChecked());
}

std::optional<std::string> ItemPropertySheetOptionsPage::Leave(engine::TargetItem& item) const {
    // Comes before the early return below, because the login applies whichever proxy is used.
    if (fields::HasControlCharacter(fields::ReadText(userName_, fields::kSheetTextBytes))) {
        return fields::ControlCharacterMessage();
    }
    // With the default proxy the item's own proxy fields are neither checked nor stored, so the
    // values it already had are kept.
    if (useDefaultProxy_->isChecked()) {
        return std::nullopt;
    }
    for (const QLineEdit* edit : {proxy_.server, proxy_.userName}) {
        if (fields::HasControlCharacter(fields::ReadText(edit, fields::kSheetTextBytes))) {
            return fields::ControlCharacterMessage();
        }
    }
    // Starting from a copy of the current value keeps the members that are not set here, such as
    // the login.
    engine::ItemAccess access = *item.access;
    access.proxyServer = fields::ReadText(proxy_.server, fields::kSheetTextBytes);
    std::optional<std::string> refusal;
    // An empty server means no proxy, so no port is demanded and the stored one stays as it was.
    if (!access.proxyServer.empty()) {
        access.proxyPort = fields::ClampToInt32(fields::ReadUnsigned(proxy_.port));
        // An empty port field reads as 0, so a missing port and a typed 0 are refused alike.
        if (access.proxyPort == 0) {
            refusal = text::FromUtf8("プロキシポートの指定がなされていません");
        }
    }
    // Assigned even when the port is refused, so `item` then holds the new server with port 0.
    item.access.Assign(std::move(access));
    return refusal;
}

void ItemPropertySheetOptionsPage::Apply(engine::TargetItem& item) const {
    // The copy already contains the server and port stored by Leave. They are not set again here,
    // so calling Apply alone would keep the old ones.
    engine::ItemAccess access = *item.access;
    access.userName = fields::ReadText(userName_, fields::kSheetTextBytes);
    access.password = fields::ReadText(password_, fields::kSheetTextBytes);
    access.useDefaultProxy = useDefaultProxy_->isChecked();
    if (!access.useDefaultProxy) {
        access.proxyUserName = fields::ReadText(proxy_.userName, fields::kSheetTextBytes);
        access.proxyPassword = fields::ReadText(proxy_.password, fields::kSheetTextBytes);
    }
    item.access.Assign(std::move(access));
    item.cacheAddress = cacheAddress_->isChecked();
}

}  // namespace kavo::settings
