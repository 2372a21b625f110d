/*
 * Carries reports about page input to their receiver, through the gate stored on the content
 * widget or, without one, by a queued call. The gate and its posting function travel as widget
 * properties, so SetContentReportGate has to run before a report can be held.
 */
#include "platform/browser/ContentWindow.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace kavo::browser {

namespace {

constexpr const char* kGateProperty = "kavoInputGate";
constexpr const char* kPostProperty = "kavoPostReport";

}  // namespace

void SetContentReportGate(QWidget* contentWindow, QObject* gate, ContentReportPoster poster) {
    contentWindow->setProperty(kGateProperty, QVariant::fromValue<QObject*>(gate));
    // Stored as an integer and cast back in PostContentReport; both casts have to name the same
    // function type.
    contentWindow->setProperty(kPostProperty,
                               QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(poster)));
}

void PostContentReport(QWidget* contentWindow, QObject* receiver, std::function<void()> report) {
    if (receiver == nullptr || !report) {
        return;
    }
    if (contentWindow != nullptr) {
        QObject* gate = contentWindow->property(kGateProperty).value<QObject*>();
        const auto poster = reinterpret_cast<ContentReportPoster>(
            contentWindow->property(kPostProperty).value<quintptr>());
        if (gate != nullptr && poster != nullptr && poster(gate, contentWindow, receiver, report)) {
            return;
        }
    }
    // Reached when there is no gate or it declined. The poster took the report by const reference,
    // so it is still whole here.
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
