/*
 * Finds widgets by a number stored as a dynamic property, then reads their text or presses them.
 * SendDialogCommand goes through DialogItem, which searches the widget tree anew on each call, so
 * no table of controls has to be kept in step with the dialog.
 */
#include "platform/ui/DialogItems.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"

namespace kavo::ui {

namespace {

constexpr const char* kItemIdProperty = "kavoDialogItemId";

QWidget* Find(QWidget* parent, int id) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr) {
            continue;
        }
        if (DialogItemId(w) == id) {
            return w;
        }
        // The whole subtree of one child is searched before its next sibling, so with duplicate
        // identifiers the earlier branch wins.
        if (QWidget* found = Find(w, id)) {
            return found;
        }
    }
    return nullptr;
}

QString TextOf(const QWidget* window) {
    // Comes first so that a label or button shown as a top-level window yields its title, not its
    // own text.
    if (window->isWindow()) {
        return window->windowTitle();
    }
    if (const auto* label = qobject_cast<const QLabel*>(window)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(window)) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(window)) {
        return edit->text();
    }
    return {};
}

}  // namespace

void SetDialogItemId(QWidget* control, int id) {
    if (control != nullptr) {
        control->setProperty(kItemIdProperty, id);
    }
}

int DialogItemId(const QWidget* control) {
    // A missing property reads as an invalid QVariant, whose toInt() is 0.
    return control == nullptr ? 0 : control->property(kItemIdProperty).toInt();
}

QWidget* DialogItem(QWidget* dialog, int id) {
    // Identifier 0 is refused because it would match the first widget that was given none.
    return dialog == nullptr || id == 0 ? nullptr : Find(dialog, id);
}

std::string WindowText(const QWidget* window, std::size_t maxBytes) {
    if (window == nullptr) {
        return {};
    }
    const std::string text = text::QStringToAnsi(TextOf(window));
    std::size_t end = 0;
    while (end < text.size()) {
        // Inside the text CharLength is 1 or 2, so the loop always advances. With two double-byte
        // characters and a limit of 3, end stops at 2.
        const std::size_t next = end + text::CharLength(text, end);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    return text.substr(0, end);
}

bool SendDialogCommand(QWidget* dialog, int id) {
    if (dialog == nullptr || !dialog->isVisible()) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(DialogItem(dialog, id));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    // Directly connected slots run inside click() and may end the dialog, so neither pointer is
    // used afterwards.
    button->click();
    return true;
}

void CloseWindow(QWidget* window) {
    if (window != nullptr) {
        window->close();
    }
}

}  // namespace kavo::ui
