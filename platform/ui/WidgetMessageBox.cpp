/*
 * Shows a message box from classic flag bits and turns the pressed button back into the classic
 * answer code. Show picks the thread: it answers at once without a widget application, calls
 * ShowOnGuiThread directly on the GUI thread, and otherwise queues it there and waits.
 * ShowOnGuiThread builds one list of button and answer pairs from the flags and uses it to create
 * the buttons, to number them and to translate the click. UseWidgetBackends must run before
 * callers rely on these dialogs, and once the application object exists, or the catalogues do not
 * load.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <vector>

#include "platform/com/IgnoreFailure.h"
#include "platform/ui/Cp932.h"
#include "platform/ui/DialogItems.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Services.h"
#include "platform/ui/Translations.h"
#include "platform/ui/WidgetBackends.h"

namespace kavo::ui {

namespace {

QString ToQString(const std::string& cp932) {
    std::optional<std::string> utf8 = detail::Cp932ToUtf8(cp932);
    // A text that is not valid CP932 is still shown, with the broken bytes replaced.
    const std::string& bytes = utf8 ? *utf8 : cp932;
    // The explicit length keeps an embedded NUL from cutting the text short.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

struct Button {
    QMessageBox::StandardButton qt;
    int answer;
};

// The list holds just the buttons that the box gets, in classic order. A type without its own case
// falls back to a single OK button, so the list is never empty.
std::vector<Button> ButtonsFor(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{QMessageBox::Abort, IDABORT},
                    {QMessageBox::Retry, IDRETRY},
                    {QMessageBox::Ignore, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES},
                    {QMessageBox::No, IDNO},
                    {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        case MB_RETRYCANCEL:
            return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        default:
            return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconFor(unsigned flags) {
    switch (flags & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int ShowOnGuiThread(QWidget* owner, const std::string& text, const std::string& caption,
                    unsigned flags) {
    QMessageBox box(IconFor(flags), ToQString(caption), ToQString(text), QMessageBox::NoButton,
                    owner);
    box.setObjectName(QStringLiteral("KavoMessageBox"));
    // Without this, a message holding something like "<b>" could be taken for rich text and lose
    // characters.
    box.setTextFormat(Qt::PlainText);
    if (owner == nullptr) {
        box.setWindowModality(Qt::ApplicationModal);
    }
    if ((flags & (MB_TOPMOST | MB_SETFOREGROUND)) != 0) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, (flags & MB_TOPMOST) != 0);
    }
    std::vector<Button> buttons = ButtonsFor(flags);
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) {
        set |= b.qt;
    }
    // This creates the button objects, so it has to come before the box.button() lookups below.
    box.setStandardButtons(set);
    // The identifiers a program reads and answers the box by: the message text and the buttons.
    SetDialogItemId(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), kStaticItemId);
    for (const Button& b : buttons) {
        SetDialogItemId(box.button(b.qt), b.answer);
    }
    int defaultAnswer = DefaultButtonAnswer(flags);
    int dismissAnswer = DismissAnswer(flags);
    // An answer that matches no button in the list sets nothing here, and Qt then applies its own
    // choice for Enter or Escape.
    for (const Button& b : buttons) {
        if (b.answer == defaultAnswer) {
            box.setDefaultButton(b.qt);
        }
        if (b.answer == dismissAnswer) {
            box.setEscapeButton(b.qt);
        }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const Button& b : buttons) {
        if (clicked != nullptr && clicked == box.button(b.qt)) {
            return b.answer;
        }
    }
    // Reached when the box ended without a click that maps to a listed button.
    return dismissAnswer;
}

}  // namespace

int WidgetMessageBoxService::Show(QWidget* owner, const std::string& text,
                                  const std::string& caption, unsigned flags) {
    QCoreApplication* app = QCoreApplication::instance();
    // A plain QCoreApplication or QGuiApplication is turned away too, since creating a widget
    // needs a QApplication.
    if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr) {
        // Without a widget application there is nothing to show the box on.
        return DismissAnswer(flags);
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowOnGuiThread(owner, text, caption, flags);
    }
    int answer = DismissAnswer(flags);
    // Capturing by reference works because this thread stays blocked until the lambda has
    // finished. The caller must not hold a lock that the GUI thread needs meanwhile, or both wait
    // forever. If the call cannot be delivered, the dismiss answer set above stands.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowOnGuiThread(owner, text, caption, flags); },
        Qt::BlockingQueuedConnection);
    return answer;
}

void UseWidgetBackends() {
    // The setters receive plain pointers, so the services are statics that outlive this call;
    // calling again installs the same objects.
    static WidgetMessageBoxService service;
    SetMessageBoxService(&service);
    static WidgetSaveFileDialogService saveDialogs;
    SetSaveFileDialogService(&saveDialogs);
    IgnoreFailure(LoadJapaneseTranslations(), "without the catalogues Qt's texts stay English");
}

}  // namespace kavo::ui
