/*
 * Numbers each mouse input and stamps each report with the newest pending number, then lets
 * reports run up to a moving limit, releasedSeq_. Acknowledgements, window requests and the expiry
 * timer all raise that limit, which never goes down. Both queues are consumed strictly from the
 * front, so a held report also holds the ones behind it.
 */
#include "platform/browser/InputGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace kavo::browser {

InputGate::InputGate(QObject* parent, int holdLimitMs)
    : QObject(parent), holdLimitMs_(holdLimitMs) {
    // An application filter sees each input before any hook installed on the widget does, so
    // a report posted by a hook is tied to the input it reports.
    QCoreApplication::instance()->installEventFilter(this);
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] {
        ExpireOld();
        Pump();
    });
}

InputGate::~InputGate() {
    // The application object may already be gone when the gate is destroyed at shutdown.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void InputGate::SetContentWindow(QWidget* content) {
    content_ = content;
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    if (content_ != nullptr && watched == content_.data()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            // Events are only counted here and then passed on. A double click adds press, release,
            // double click and release: four inputs.
            case QEvent::MouseButtonRelease: {
                Input input;
                input.seq = nextSeq_++;
                input.age.start();
                inputs_.push_back(input);
                // The timer follows the oldest input, so a later one must not restart it; Pump
                // arms it again for the next.
                if (!expiry_.isActive()) {
                    expiry_.start(holdLimitMs_);
                }
                break;
            }
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void InputGate::Post(QObject* receiver, std::function<void()> report) {
    Report r;
    r.seq = inputs_.empty() ? 0 : inputs_.back().seq;
    r.receiver = receiver;
    r.run = std::move(report);
    reports_.push_back(std::move(r));
    SchedulePump();
}

bool InputGate::PostThroughGate(QObject* gate, QWidget* contentWindow, QObject* receiver,
                                const std::function<void()>& report) {
    auto* g = qobject_cast<InputGate*>(gate);
    if (g == nullptr || g->ContentWindow() != contentWindow) {
        return false;
    }
    g->Post(receiver, report);
    return true;
}

void InputGate::OnInputHandled(int windowsOpened) {
    // An acknowledgement carries no input number, so it goes to the oldest input not yet handled.
    for (Input& input : inputs_) {
        if (!input.handled) {
            input.handled = true;
            input.windowsExpected = windowsOpened;
            break;
        }
    }
    Pump();
}

void InputGate::BeforeWindowRequest() {
    if (inputs_.empty()) {
        return;
    }
    // The window answers the newest input at the latest; what earlier inputs reported comes first.
    const quint64 newest = inputs_.back().seq;
    // With inputs 3, 4 and 5 pending, the limit rises to 4: reports of 5 stay held until the
    // window has been requested.
    if (newest > 0 && releasedSeq_ < newest - 1) {
        releasedSeq_ = newest - 1;
    }
    RunReleased();
}

void InputGate::AfterWindowRequest() {
    if (!inputs_.empty()) {
        ++windowsUnmatched_;
    }
    Pump();
}

void InputGate::SchedulePump() {
    if (pumpQueued_) {
        return;
    }
    pumpQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pumpQueued_ = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void InputGate::Pump() {
    while (!inputs_.empty()) {
        Input& front = inputs_.front();
        // Stops at the first unfinished input, even if later ones are complete. If the front
        // expects 2 windows and 1 was seen, it stays; the second request lets it go and uses up
        // both.
        if (!front.handled || windowsUnmatched_ < front.windowsExpected) {
            break;
        }
        windowsUnmatched_ -= front.windowsExpected;
        releasedSeq_ = std::max(releasedSeq_, front.seq);
        inputs_.pop_front();
    }
    if (inputs_.empty()) {
        // Windows left over here belong to no pending input and must not count for the next click.
        windowsUnmatched_ = 0;
        expiry_.stop();
    } else if (!expiry_.isActive()) {
        const qint64 age = inputs_.front().age.elapsed();
        // Only the rest of the limit: an input 300 ms old under a 1000 ms limit gets 700 ms.
        expiry_.start(static_cast<int>(std::max<qint64>(0, holdLimitMs_ - age)));
    }
    RunReleased();
}

void InputGate::RunReleased() {
    // A report can lead back here, for example through a window request. Running the next one
    // inside it would nest reports, so the rest is left to a queued pump.
    if (running_) {
        SchedulePump();
        return;
    }
    running_ = true;
    while (!reports_.empty() &&
           (reports_.front().seq == 0 || reports_.front().seq <= releasedSeq_)) {
        // Taken off the queue before it runs, because the report may post others and change the
        // deque.
        Report r = std::move(reports_.front());
        reports_.pop_front();
        if (r.receiver != nullptr && r.run) {
            r.run();
        }
    }
    running_ = false;
}

void InputGate::ExpireOld() {
    while (!inputs_.empty() && inputs_.front().age.elapsed() >= holdLimitMs_) {
        releasedSeq_ = std::max(releasedSeq_, inputs_.front().seq);
        inputs_.pop_front();
    }
}

}  // namespace kavo::browser
