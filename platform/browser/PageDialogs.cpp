/*
 * Shows a page's alert and confirm boxes and its script errors in the form the old browser gave
 * them. Alerts and confirms wait for their answer: both go through Show, which tags the box while
 * the message-box service is running and hands back the pressed button. Script errors take another
 * way: a page signal reaches ShowScriptError, which reuses the error window under the same
 * top-level window or makes one, and returns without waiting.
 */
#include "platform/browser/PageDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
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

// Gives the box that the message-box service shows during one call the platform's dialog class
// ("#32770"), so that the dialog suppression of the toolbar finds it as it found the old
// browser's boxes. A service that shows nothing (a test's recorder) leaves nothing to tag.
class DialogClassTagger : public QObject {
  public:
    // A filter on the application sees the events of every object in the GUI thread, so it stays
    // in place just for the one call that Show makes.
    DialogClassTagger() { qApp->installEventFilter(this); }
    ~DialogClassTagger() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box != nullptr && box->isWindow() && WindowClass(box).isEmpty()) {
                SetWindowClass(box, kDialogWindowClass);
                HandleOf(box);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

int Show(QWidget* owner, const QString& message, unsigned flags) {
    // Must be alive before the service is called: the class is set on the box's Show event, which
    // comes while ShowMessageBox runs.
    DialogClassTagger tagger;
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

ScriptErrorWindow::ScriptErrorWindow(QWidget* owner) : QDialog(owner), text_(new QLabel(this)) {
    SetWindowClass(this, kScriptErrorWindowClass);
    HandleOf(this);
    // Closing destroys the window, so a pointer from ShowScriptError is good only until then, and
    // the next error builds a new window.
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
    // The line number goes in first, then message and address in one call: a "%3" inside the
    // message is therefore left as it stands instead of being taken for the address's place.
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
    // Without an owner there is nothing to search, so each call makes a new window without a
    // parent.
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

// `wanted` is asked anew at each error, and an empty function shows nothing. The window is the
// connection's context, so the connection ends with it.
void ConnectScriptErrors(BrowserWindow& window, std::function<bool()> wanted) {
    BrowserWindow* w = &window;
    QObject::connect(
        window.Page(), &BrowserPage::scriptError, w,
        [w, wanted = std::move(wanted)](const QString& message, int line, const QString& source) {
            if (wanted && wanted()) {
                ShowScriptError(w, {message, line, source});
            }
        });
}

}  // namespace kavo::browser
