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

// Virtual-key codes of the keys the band takes.
constexpr std::uintptr_t VK_RETURN = 0x0D;
constexpr std::uintptr_t VK_ESCAPE = 0x1B;
constexpr std::uintptr_t VK_DOWN = 0x28;

Qt::KeyboardModifiers Modifiers(const browser::MSG& msg) {
    return msg.keyEvent != nullptr ? msg.keyEvent->modifiers()
                                   : QGuiApplication::keyboardModifiers();
}

}  // namespace

bool ComboKeys::Translate(const browser::MSG& msg) {
    if (target_.combo == nullptr) {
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
    // The editing keys (Backspace, Delete, Home, End, the arrows, Ctrl+C, V, X) and every other
    // key go on to the box: a key the band does not take reaches the focused window as it is.
    return false;
}

}  // namespace kavo::search
