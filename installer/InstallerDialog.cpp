/*
 * Checks the browser version, then shows a dialog that displays the current registrations and
 * changes them. Install and Uninstall follow the same path: settle the running programs, run the
 * registration commands through the context's runner, update the launchers, and report through
 * Finish, which closes the dialog. Programs, folders and message boxes are reached through the
 * InstallerContext, while the registration state is read from the registry directly. The status
 * fields are filled once, at construction.
 */
#include "installer/InstallerDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/UserFolder.h"
#include "installer/BrowserVersion.h"
#include "installer/Launchers.h"
#include "installer/RunningPrograms.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"

namespace kavo::installer {

namespace {

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

int Show(ui::MessageBoxService* boxes, QWidget* owner, const char* text, const char* caption,
         unsigned flags) {
    // Without a service nothing is shown, and the question about running programs takes this
    // answer as a refusal.
    if (boxes == nullptr) {
        return ui::IDCANCEL;
    }
    return boxes->Show(owner, text::FromUtf8(text), text::FromUtf8(caption), flags);
}

}  // namespace

// runChild keeps its default, RunChild. Only the address of the message box service is stored, so
// the service must outlive the context and the dialog built from it.
InstallerContext InstallerContext::ForThisProcess(ui::MessageBoxService& messageBoxes) {
    InstallerContext context;
    context.programFolder = common::ExecutableFolder();
    context.applications = ApplicationsFolder();
    context.messageBoxes = &messageBoxes;
    context.anyProgramRunning = AnyProgramRunning;
    context.closeRunningPrograms = installer::CloseRunningPrograms;
    return context;
}

InstallerDialog::InstallerDialog(InstallerContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("InstallerDialog"));
    setWindowTitle(Utf8("Tovelのインストール/アンインストール"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* group = new QGroupBox(Utf8("現在の登録場所"), this);
    auto* grid = new QGridLayout(group);
    for (std::size_t i = 0; i < kComFiles.size(); ++i) {
        auto* field = new QLineEdit(group);
        field->setObjectName(QString::fromLatin1(kComFiles[i].control));
        field->setReadOnly(true);
        field->setMinimumWidth(420);
        grid->addWidget(new QLabel(Utf8(kComFiles[i].label), group), static_cast<int>(i), 0);
        grid->addWidget(field, static_cast<int>(i), 1);
        // places_ and kComFiles share their index; ShowRegistration relies on that to put each
        // state in the right field.
        places_[i] = field;
    }
    auto* explanation = new QLabel(
        Utf8("レジストリにTovelの動作に必要なファイルの\n保存場所情報を登録/削除します。"), this);

    install_ = new QPushButton(Utf8("インストール（登録）"), this);
    install_->setObjectName(QStringLiteral("install"));
    uninstall_ = new QPushButton(Utf8("アンインストール（登録解除）"), this);
    uninstall_->setObjectName(QStringLiteral("uninstall"));
    auto* cancel = new QPushButton(Utf8("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* button : {install_, uninstall_, cancel}) {
        // Otherwise Enter in the dialog could press one of these buttons and start a registration.
        button->setAutoDefault(false);
    }
    connect(install_, &QPushButton::clicked, this, [this] { Install(); });
    connect(uninstall_, &QPushButton::clicked, this, [this] { Uninstall(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(install_);
    buttons->addWidget(uninstall_);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(explanation);
    layout->addLayout(buttons);
    // Comes last because it writes to the fields and to uninstall_, which must exist by then.
    ShowRegistration();
}

void InstallerDialog::ShowRegistration() {
    bool any = false;
    for (std::size_t i = 0; i < kComFiles.size(); ++i) {
        const RegistrationState state = ReadRegistration(kComFiles[i]);
        places_[i]->setText(text::AnsiToQString(state.text));
        // setText leaves the cursor at the end, which would scroll a long path so that its "OK" or
        // "ERR" is out of view.
        places_[i]->setCursorPosition(0);
        any = any || state.registered;
    }
    // One registered file is enough, so a partial registration can still be undone.
    uninstall_->setEnabled(any);
}

bool InstallerDialog::CloseRunningPrograms() {
    // Either callback may be empty: without this one no question is asked, without the other
    // nothing is closed.
    if (context_.anyProgramRunning && context_.anyProgramRunning()) {
        const int answer = Show(context_.messageBoxes, this,
                                "起動中のIE/Oskelをすべて終了させます。\nよろしいですか？",
                                "Tovelインストーラー", ui::MB_YESNO);
        // Anything but a clear yes stops the action; the caller then returns with the dialog still
        // open and nothing changed.
        if (answer != ui::IDYES) {
            return false;
        }
    }
    // Also runs when no running program was found, in that case without a question.
    if (context_.closeRunningPrograms) {
        context_.closeRunningPrograms();
    }
    return true;
}

void InstallerDialog::Install() {
    if (!CloseRunningPrograms()) {
        return;
    }
    bool success =
        RunRegistration(RegistrationCommands(context_.programFolder, true), context_.runChild);
    // Launchers are written only after every registration step has succeeded. If writing them
    // fails, the installation is reported as failed although the registrations stay in place.
    if (success) {
        success = WriteLaunchers(context_.programFolder, context_.applications);
    }
    Finish(success, "インストール成功",
           "Tovelのインストールが完了しました。\nIEリスト化機能(Pellis)"
           "を有効にするためにはOS再起動が必要です。",
           "Tovelインストール失敗", "Tovelのインストールに失敗しました");
}

void InstallerDialog::Uninstall() {
    if (!CloseRunningPrograms()) {
        return;
    }
    const bool success =
        RunRegistration(RegistrationCommands(context_.programFolder, false), context_.runChild);
    // Runs even when a step failed, and has no influence on the message shown.
    RemoveLaunchers(context_.applications);
    Finish(success, "アンインストール成功", "Tovelのアンインストールが完了しました",
           "Tovelアンインストール失敗", "Tovelのアンインストールに失敗しました。");
}

void InstallerDialog::Finish(bool success, const char* successCaption, const char* successText,
                             const char* failureCaption, const char* failureText) {
    Show(context_.messageBoxes, this, success ? successText : failureText,
         success ? successCaption : failureCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
    // Closes the dialog after a failure as well, so the status fields need no refresh.
    accept();
}

int RunInstaller(InstallerContext context) {
    switch (CheckBrowserVersion(ReadBrowserVersion())) {
        case BrowserVersionCheck::Unreadable:
            Show(context.messageBoxes, nullptr,
                 "IEのVersionを取得できませんでした\nTovelをインストールできません", "Tovelエラー",
                 ui::MB_OK | ui::MB_ICONWARNING);
            return 1;
        case BrowserVersionCheck::TooOld:
            Show(context.messageBoxes, nullptr,
                 "Tovelをお使いになるには、IE 5.5 以上が\nインストールされている必要があります。",
                 "インストールできません", ui::MB_OK | ui::MB_ICONINFORMATION);
            return 1;
        case BrowserVersionCheck::Ok:
            break;
    }
    // The context is moved only here, because the messages above still need its messageBoxes.
    InstallerDialog dialog(std::move(context));
    dialog.exec();
    // Tells only that the version check passed: a cancelled dialog or a failed installation also
    // ends with 0.
    return 0;
}

}  // namespace kavo::installer
