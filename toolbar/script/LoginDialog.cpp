/*
 * Asks for a user name and password in a modal Qt dialog and returns them as CP932 bytes.
 * RunLoginDialog fills the dialog from the caller's values and overwrites them from Values only
 * after an accepted run, so a cancelled dialog leaves them as they were.
 */
#include "toolbar/script/LoginDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "toolbar/script/ScriptStrings.h"

namespace kavo::tovel {

CLoginDialog::CLoginDialog(QWidget* owner, const LoginDialogValues& values) : QDialog(owner) {
    setObjectName(QString::number(kLoginDialogId));
    setWindowTitle(QStringLiteral("ログイン"));
    userName_ = new QLineEdit(text::AnsiToQString(values.userName), this);
    userName_->setObjectName(QString::number(kLoginUserName));
    password_ = new QLineEdit(text::AnsiToQString(values.password), this);
    password_->setObjectName(QString::number(kLoginPassword));
    password_->setEchoMode(QLineEdit::Password);
    save_ = new QCheckBox(QStringLiteral("パスワードを保存する"), this);
    save_->setObjectName(QString::number(kLoginSavePassword));
    save_->setChecked(values.savePassword);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("ユーザー名："), userName_);
    form->addRow(QStringLiteral("パスワード："), password_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok);
    // The reject role makes the box emit rejected for this custom-labelled button, which closes
    // the dialog without accepting.
    buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(save_);
    layout->addWidget(buttons);
    userName_->setFocus();
}

LoginDialogValues CLoginDialog::Values() const {
    LoginDialogValues values;
    // The limit counts CP932 bytes, so the cut follows the conversion: 300 double-byte characters
    // make 600 bytes and are cut to 249 characters, 498 bytes.
    values.userName = CutAnsi(text::QStringToAnsi(userName_->text()), kLoginMaxBytes);
    values.password = CutAnsi(text::QStringToAnsi(password_->text()), kLoginMaxBytes);
    values.savePassword = save_->isChecked();
    return values;
}

bool RunLoginDialog(QWidget* owner, LoginDialogValues& values) {
    CLoginDialog dialog(owner, values);
    if (owner) {
        // The size must be settled before the dialog is centred: at 300 by 200, rect().center() is
        // (149, 99), which is subtracted from the owner's frame centre.
        dialog.adjustSize();
        const QRect frame = owner->window()->frameGeometry();
        dialog.move(frame.center() - dialog.rect().center());
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    values = dialog.Values();
    return true;
}

}  // namespace kavo::tovel
