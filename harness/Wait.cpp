#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>

namespace kavo::test {

namespace {

// Sleeps in the event loop until something arrives, rather than polling with sleeps between:
// the browser engine's work reaches the GUI thread as posted events, and a polling wait slows a
// page load from about 0.1 s to seconds. The short wake-up timer lets a condition that another
// thread or process sets be seen without an event of its own.
bool Serve(const std::function<bool()>& stop, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    QTimer wake;
    wake.setInterval(5);
    wake.start();
    while (!stop()) {
        if (deadline.hasExpired()) {
            return false;
        }
        if (dispatcher != nullptr) {
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QThread::msleep(2);
        }
        // Objects deleted later from inside a nested loop would otherwise wait for the outer one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return Serve(done, limit);
}

bool StaysFalse(const std::function<bool()>& condition, std::chrono::milliseconds period) {
    return !Serve(condition, period);
}

void ServeEventsFor(std::chrono::milliseconds period) {
    Serve([] { return false; }, period);
}

}  // namespace kavo::test
