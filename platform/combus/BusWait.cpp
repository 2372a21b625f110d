/*
 * Waits for a D-Bus reply or for a name to gain an owner, choosing the method by thread. On
 * loopThread both functions connect the awaited signal to a local event loop and run it. On other
 * threads one makes a blocking call and the other polls.
 */
#include "platform/combus/BusWait.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace kavo::combus {

namespace {
constexpr QEventLoop::ProcessEventsFlags kWaitFlags =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents;
}

QDBusMessage AwaitReply(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs,
                        QThread* loopThread) {
    if (QThread::currentThread() != loopThread) {
        return bus.call(call, QDBus::Block, timeoutMs);
    }
    QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    if (!pending.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(pending);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // Tested again now that finished is connected, so a reply that has come in meanwhile
        // starts no loop.
        if (!pending.isFinished()) {
            loop.exec(kWaitFlags);
        }
    }
    return pending.reply();
}

bool WaitForBusName(QDBusConnection& bus, const QString& name, int timeoutMs, QThread* loopThread) {
    const auto owned = [&bus, &name] {
        const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
        return reply.isValid() && reply.value();
    };
    if (QThread::currentThread() != loopThread) {
        QDeadlineTimer deadline(timeoutMs);
        while (!owned()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }
    QEventLoop loop;
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Asked after the watch began, so that a name claimed in between is not missed.
    if (owned()) {
        return true;
    }
    timer.start(timeoutMs);
    // A registration or the timer ends the loop, so ownership is asked anew each time. A name that
    // was claimed and dropped again keeps the wait going until the single-shot timer turns
    // inactive.
    while (timer.isActive() && !owned()) {
        loop.exec(kWaitFlags);
    }
    return owned();
}

}  // namespace kavo::combus
