/*
 * Drives real Qt message boxes and checks what they show and which answer Show returns. Show
 * blocks while the box is up, so each test calls WhenShown first; its timer finds the active box
 * from inside the running event loop, lets the test look at it, and the test's click or key press
 * then makes Show return. Texts go in as CP932 bytes and are compared as QString. The last test
 * calls ShowMessageBox from a worker thread while the main thread pumps events.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <thread>

#include "platform/ui/Services.h"
#include "platform/ui/WidgetBackends.h"

namespace kavo::ui {
namespace {

// "保存に失敗しました" in CP932.
const std::string kText =
    "\x95\xdb\x91\xb6\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// "テスト"
const std::string kCaption = "\x83\x65\x83\x58\x83\x67";

// Once the box is up, hands it to `act`; polls from the event loop the box runs.
void WhenShown(std::function<void(QMessageBox*)> act) {
    // Owned by qApp, because the timer has to outlive this function and fire later.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, act] {
        // Until a message box is the active modal widget the cast gives null, and the next tick,
        // 10 ms later, tries again.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so act is called once per WhenShown. The timer is emitting
            // its own signal at this point, so it is deleted later from the event loop, not here.
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start();
}

// Null when the box has no such standard button, which the Yes and No checks rely on.
QAbstractButton* Button(QMessageBox* box, QMessageBox::StandardButton which) {
    return box->button(which);
}

TEST(WidgetMessageBox, ShowsJapaneseTextAndButtonsPerFlags) {
    WidgetMessageBoxService service;
    QString text, caption;
    QMessageBox::Icon icon{};
    QList<QAbstractButton*> buttons;
    bool noIsDefault = false;
    bool hasYes = false, hasNo = false;
    WhenShown([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        // These pointers need not outlive the box, so after Show just the size of the list is
        // used.
        buttons = box->buttons();
        hasYes = Button(box, QMessageBox::Yes) != nullptr;
        hasNo = Button(box, QMessageBox::No) != nullptr;
        noIsDefault = box->defaultButton() == Button(box, QMessageBox::No);
        Button(box, QMessageBox::No)->click();
    });
    // The flags combine three choices: the Yes and No buttons, the exclamation icon, which is Qt's
    // Warning, and the second button, No, as default.
    int answer =
        service.Show(nullptr, kText, kCaption, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(text, QString::fromUtf8("保存に失敗しました"));
    EXPECT_EQ(caption, QString::fromUtf8("テスト"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_TRUE(hasYes && hasNo);
    EXPECT_TRUE(noIsDefault);
}

TEST(WidgetMessageBox, ButtonsSpeakJapaneseOnceTheBackendsAreInstalled) {
    UseWidgetBackends();
    WidgetMessageBoxService service;
    QString yes, no;
    WhenShown([&](QMessageBox* box) {
        yes = Button(box, QMessageBox::Yes)->text();
        no = Button(box, QMessageBox::No)->text();
        Button(box, QMessageBox::Yes)->click();
    });
    EXPECT_EQ(service.Show(nullptr, kText, kCaption, MB_YESNO), IDYES);
    // startsWith leaves room for a mnemonic such as "(&Y)" after the word.
    EXPECT_TRUE(yes.startsWith(QString::fromUtf8("はい"))) << yes.toStdString();
    EXPECT_TRUE(no.startsWith(QString::fromUtf8("いいえ"))) << no.toStdString();
}

TEST(WidgetMessageBox, ChosenButtonIsTheAnswer) {
    WidgetMessageBoxService service;
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton click;
        int answer;
    };
    for (Case c :
         {Case{MB_OK | MB_ICONASTERISK, QMessageBox::Ok, IDOK},
          Case{MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL}, Case{MB_YESNO, QMessageBox::Yes, IDYES},
          Case{MB_YESNOCANCEL, QMessageBox::Cancel, IDCANCEL},
          Case{MB_ABORTRETRYIGNORE, QMessageBox::Ignore, IDIGNORE},
          Case{MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY}}) {
        // Capturing c by reference works because the handler runs inside the Show call of the same
        // round.
        WhenShown([&](QMessageBox* box) { Button(box, c.click)->click(); });
        EXPECT_EQ(service.Show(nullptr, "text", "caption", c.flags), c.answer) << c.flags;
    }
}

TEST(WidgetMessageBox, EscapeDismissesAndEnterTakesTheDefault) {
    WidgetMessageBoxService service;
    auto press = [](int key) {
        // The handler runs after press has returned, so it keeps its own copy of key. sendEvent
        // delivers the key straight to the box before returning, so neither keyboard focus nor the
        // lifetime of the local event matters.
        return [key](QMessageBox* box) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box, &down);
        };
    };
    WhenShown(press(Qt::Key_Escape));
    // Without a Cancel button Escape answers No; where there is one, as in the next box, it
    // answers Cancel.
    EXPECT_EQ(service.Show(nullptr, "t", "c", MB_YESNO), IDNO);
    WhenShown(press(Qt::Key_Escape));
    EXPECT_EQ(service.Show(nullptr, "t", "c", MB_OKCANCEL), IDCANCEL);
    WhenShown(press(Qt::Key_Return));
    // The second of Yes, No and Cancel is the default, so Enter gives No.
    EXPECT_EQ(service.Show(nullptr, "t", "c", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
}

TEST(WidgetMessageBox, OwnedByAWindow) {
    WidgetMessageBoxService service;
    QWidget owner;
    owner.show();
    QWidget* parent = nullptr;
    WhenShown([&](QMessageBox* box) {
        parent = box->parentWidget();
        Button(box, QMessageBox::Ok)->click();
    });
    EXPECT_EQ(service.Show(&owner, "t", "c", MB_OK), IDOK);
    EXPECT_EQ(parent, &owner);
}

TEST(WidgetMessageBox, CallFromAnotherThreadShowsOnTheGuiThread) {
    // ShowMessageBox uses the installed service, so the widget one must be installed first; the
    // tests above call their own service object directly.
    UseWidgetBackends();
    bool onGuiThread = false;
    WhenShown([&](QMessageBox* box) {
        onGuiThread = box->thread() == qApp->thread();
        Button(box, QMessageBox::Yes)->click();
    });
    int answer = 0;
    bool done = false;
    std::thread worker([&] {
        answer = ShowMessageBox(nullptr, kText, kCaption, MB_YESNO);
        done = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    });
    // The box needs the main thread's event loop. Joining the worker first would leave each thread
    // waiting for the other.
    while (!done) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    worker.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(onGuiThread);
    // Later tests start without an installed service.
    SetMessageBoxService(nullptr);
}

}  // namespace
}  // namespace kavo::ui
