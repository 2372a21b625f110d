/*
 * Delivers numbered messages to bar windows and packs key events into the parameters of such a
 * message. Both ways of delivery turn the handle into a widget and reach the bar through
 * BarMessageTarget; a handle that leads to no such widget is ignored silently.
 */
#include "windowlist/BarMessages.h"

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace kavo::windowlist {
namespace {

// A null widget gives null, so callers need no check of their own.
BarMessageTarget* TargetOf(QWidget* widget) {
    return dynamic_cast<BarMessageTarget*>(widget);
}

// X11 key symbols and key codes, and the platform's own virtual-key codes, of the right Shift key.
constexpr quint32 kRightShiftKeySym = 0xFFE2;
// This is the scan code 54 (0x36) plus the offset of 8 that X11 key codes have.
constexpr quint32 kRightShiftKeyCode = 62;
constexpr quint32 kRightShiftVirtualKey = 0xA1;

}  // namespace

// The parameters are copied as numbers. A pointer in lParam must therefore still be valid when the
// queued call runs, which rules out a local variable of the caller.
void PostBarMessage(WindowHandle bar, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) {
    QWidget* widget = browser::WidgetOf(bar);
    if (TargetOf(widget) == nullptr) {
        return;
    }
    QPointer<QWidget> guard(widget);
    QMetaObject::invokeMethod(
        widget,
        [guard, message, wParam, lParam] {
            // The target is looked up again at delivery, because the widget may have been
            // destroyed while the call was waiting.
            if (BarMessageTarget* target = TargetOf(guard.data())) {
                target->OnBarMessage(message, wParam, lParam);
            }
        },
        Qt::QueuedConnection);
}

void SendBarMessage(WindowHandle bar, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) {
    if (BarMessageTarget* target = TargetOf(browser::WidgetOf(bar))) {
        // The bar has finished with the message when this returns, so lParam may point to a local
        // of the caller.
        target->OnBarMessage(message, wParam, lParam);
    }
}

// Right Shift with Ctrl held gives 1 | 0x360000 | 0x2000000 = 0x2360001, and left Shift alone
// gives 0x2A0001. Keys other than Shift leave the scan code bits at zero.
std::intptr_t KeyParamOf(const QKeyEvent& event) {
    std::intptr_t param = 1;  // repeat count
    if (event.key() == Qt::Key_Shift) {
        const bool right = event.nativeVirtualKey() == kRightShiftKeySym ||
                           event.nativeVirtualKey() == kRightShiftVirtualKey ||
                           event.nativeScanCode() == kRightShiftKeyCode;
        param |= static_cast<std::intptr_t>(right ? kRightShiftScanCode : kLeftShiftScanCode) << 16;
    }
    if (event.modifiers().testFlag(Qt::ControlModifier)) {
        param |= kControlHeldBit;
    }
    return param;
}

}  // namespace kavo::windowlist
