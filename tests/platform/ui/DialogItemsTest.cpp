// Reading a real message box by its items and answering it the way another part of the program
// does: Cancel then OK cancels a box that has Cancel and acknowledges one that has only OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/ui/DialogItems.h"
#include "platform/ui/WidgetBackends.h"

namespace kavo::ui {
namespace {

// "ページを開けません" in CP932.
const std::string kText =
    "\x83\x79\x81\x5B\x83\x57\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1";

void WhenShown(std::function<void(QMessageBox*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start();
}

TEST(DialogItems, ABoxIsReadByItsItemsAndAnsweredCancelThenOk) {
    struct Case {
        const char* name;
        unsigned flags;
        bool cancelPressed;
        int answer;
    };
    const Case cases[] = {
        {"OK and Cancel: cancelled", MB_OKCANCEL, true, IDCANCEL},
        {"OK alone: acknowledged", MB_OK, false, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetMessageBoxService service;
        std::string text, title;
        bool cancelPressed = false, okPressedAfter = false;
        WhenShown([&](QMessageBox* box) {
            text = WindowText(DialogItem(box, kStaticItemId), 1023);
            title = WindowText(box, 511);
            cancelPressed = SendDialogCommand(box, IDCANCEL);
            okPressedAfter = SendDialogCommand(box, IDOK);
        });
        const int answer = service.Show(nullptr, kText, "Microsoft Internet Explorer", c.flags);
        EXPECT_EQ(text, kText);
        EXPECT_EQ(title, "Microsoft Internet Explorer");
        EXPECT_EQ(cancelPressed, c.cancelPressed);
        // A box that has ended takes no further command.
        EXPECT_EQ(okPressedAfter, !c.cancelPressed);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(DialogItems, TextsAreCutOnACharacterBoundary) {
    QWidget dialog;
    EXPECT_EQ(DialogItem(&dialog, kStaticItemId), nullptr);
    auto* label = new QLabel(QString::fromUtf8("ab\xE3\x81\x82"), &dialog);  // "abあ": 4 bytes
    SetDialogItemId(label, kStaticItemId);
    EXPECT_EQ(DialogItem(&dialog, kStaticItemId), label);
    EXPECT_EQ(WindowText(label, 4), "ab\x82\xA0");
    EXPECT_EQ(WindowText(label, 3), "ab");
    EXPECT_EQ(WindowText(nullptr, 10), "");
    // Not shown: takes no command.
    EXPECT_FALSE(SendDialogCommand(&dialog, IDOK));
}

}  // namespace
}  // namespace kavo::ui
