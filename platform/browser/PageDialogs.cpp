#include "platform/browser/PageDialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Window.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/Services.h"

namespace kavo::browser {

namespace {

QWidget* TopOf(QWidget* owner) {
    return owner == nullptr ? nullptr : owner->window();
}

int Show(QWidget* owner, const QString& message, unsigned flags) {
    return ui::ShowMessageBox(TopOf(owner), text::QStringToAnsi(message),
                              text::QStringToAnsi(kScriptDialogCaption), flags);
}

}  // namespace

void ShowScriptAlert(QWidget* owner, const QString& message) {
    Show(owner, message, ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

bool ShowScriptConfirm(QWidget* owner, const QString& message) {
    return Show(owner, message, ui::MB_OKCANCEL | ui::MB_ICONQUESTION) == ui::IDOK;
}

ScriptErrorWindow::ScriptErrorWindow(QWidget* owner)
    : QDialog(owner), text_(new QLabel(this)) {
    SetWindowClass(this, kScriptErrorWindowClass);
    HandleOf(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(kScriptErrorTitle);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
}

void ScriptErrorWindow::SetError(const ScriptErrorInfo& error) {
    text_->setText(QStringLiteral("\u3053\u306E\u30DA\u30FC\u30B8\u306E\u30B9\u30AF\u30EA\u30D7"
                                  "\u30C8\u3067\u30A8\u30E9\u30FC\u304C\u767A\u751F\u3057\u307E"
                                  "\u3057\u305F\u3002\n\n"
                                  "\u884C: %1\n\u30A8\u30E9\u30FC: %2\nURL: %3")
                       .arg(error.line)
                       .arg(error.message, error.source));
}

QString ScriptErrorWindow::Text() const {
    return text_->text();
}

ScriptErrorWindow* ShowScriptError(QWidget* owner, const ScriptErrorInfo& error) {
    QWidget* top = TopOf(owner);
    ScriptErrorWindow* window =
        top == nullptr ? nullptr
                       : top->findChild<ScriptErrorWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr) {
        window = new ScriptErrorWindow(top);
    }
    window->SetError(error);
    window->show();
    return window;
}

void ConnectScriptErrors(BrowserWindow& window, std::function<bool()> wanted) {
    BrowserWindow* w = &window;
    QObject::connect(window.Page(), &BrowserPage::scriptError, w,
                     [w, wanted = std::move(wanted)](const QString& message, int line,
                                                     const QString& source) {
                         if (wanted && wanted()) {
                             ShowScriptError(w, {message, line, source});
                         }
                     });
}

}  // namespace kavo::browser
