#include "toolbar/search/ComboKeys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/text/AnsiText.h"
#include "toolbar/search/QueryDispatch.h"

namespace kavo::search {
namespace {

// Virtual-key codes of the keys the box keeps.
constexpr std::uintptr_t VK_BACK = 0x08;
constexpr std::uintptr_t VK_RETURN = 0x0D;
constexpr std::uintptr_t VK_ESCAPE = 0x1B;
constexpr std::uintptr_t VK_END = 0x23;
constexpr std::uintptr_t VK_HOME = 0x24;
constexpr std::uintptr_t VK_LEFT = 0x25;
constexpr std::uintptr_t VK_UP = 0x26;
constexpr std::uintptr_t VK_RIGHT = 0x27;
constexpr std::uintptr_t VK_DOWN = 0x28;
constexpr std::uintptr_t VK_DELETE = 0x2E;

Qt::KeyboardModifiers Modifiers(const browser::MSG& msg) {
    return msg.keyEvent != nullptr ? msg.keyEvent->modifiers()
                                   : QGuiApplication::keyboardModifiers();
}

bool IsEditingKey(std::uintptr_t key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
        case VK_BACK:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_DELETE:
            return true;
        case 'C':
        case 'V':
        case 'X':
            return (modifiers & Qt::ControlModifier) != 0;
        default:
            return false;
    }
}

}  // namespace

bool ComboKeys::Translate(const browser::MSG& msg) {
    if (dispatching_ || target_.combo == nullptr) {
        return false;
    }
    if (msg.message != browser::WM_KEYDOWN && msg.message != browser::WM_KEYUP) {
        return false;
    }
    QComboBox& combo = *target_.combo;
    const Qt::KeyboardModifiers modifiers = Modifiers(msg);
    const bool down = msg.message == browser::WM_KEYDOWN;
    if (msg.wParam == VK_RETURN) {
        if (!down) {
            return false;
        }
        if (combo.view() != nullptr && combo.view()->isVisible()) {
            combo.hidePopup();
        } else if (target_.submit) {
            target_.submit((modifiers & Qt::ShiftModifier)     ? kQueryInNewWindow
                           : (modifiers & Qt::ControlModifier) ? kQueryScript
                                                               : kQueryInWindow);
        }
        return true;
    }
    if (!down && target_.typed) {
        target_.typed(LimitQueryText(text::QStringToAnsi(combo.currentText()), kMaxTypedBytes));
    }
    if (msg.wParam == VK_DOWN && down) {
        const QInputMethod* input = QGuiApplication::inputMethod();
        if (input == nullptr || !input->isVisible()) {
            combo.showPopup();
            return true;
        }
    }
    if (msg.wParam == VK_ESCAPE && down) {
        combo.setCurrentIndex(-1);
        combo.hidePopup();
    }
    if (IsEditingKey(msg.wParam, modifiers)) {
        return Dispatch(msg);
    }
    return false;
}

bool ComboKeys::Dispatch(const browser::MSG& msg) {
    QWidget* focus = QApplication::focusWidget();
    if (msg.keyEvent == nullptr || focus == nullptr) {
        return false;
    }
    dispatching_ = true;
    QKeyEvent copy(msg.keyEvent->type(), msg.keyEvent->key(), msg.keyEvent->modifiers(),
                   msg.keyEvent->text(), msg.keyEvent->isAutoRepeat(),
                   static_cast<ushort>(msg.keyEvent->count()));
    (void)QApplication::sendEvent(focus, &copy);
    dispatching_ = false;
    return true;
}

}  // namespace kavo::search
