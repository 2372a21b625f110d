#include "platform/browser/ContentWindow.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "platform/browser/InputGate.h"

namespace kavo::browser {

void PostContentReport(QWidget* contentWindow, QObject* receiver, std::function<void()> report) {
    if (receiver == nullptr || !report) {
        return;
    }
    InputGate* gate =
        contentWindow == nullptr
            ? nullptr
            : qobject_cast<InputGate*>(contentWindow->property("kavoInputGate").value<QObject*>());
    if (gate != nullptr && gate->ContentWindow() == contentWindow) {
        gate->Post(receiver, std::move(report));
        return;
    }
    QPointer<QObject> alive(receiver);
    QMetaObject::invokeMethod(
        receiver,
        [alive, report = std::move(report)] {
            if (alive != nullptr) {
                report();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace kavo::browser
