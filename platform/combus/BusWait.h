#pragma once

// Waiting on the bus the way a single-threaded apartment waits: on the thread that runs the
// event loop, a nested event loop keeps serving incoming calls, events and timers (user input
// is held back) until the awaited thing arrives; elsewhere the wait blocks. Internal to
// platform/combus.

#include <QDBusConnection>
#include <QDBusMessage>

class QThread;

namespace kavo::combus {

// The reply (or error) of call, waited for at most timeoutMs (0x7FFFFFFF: without limit).
QDBusMessage AwaitReply(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs,
                        QThread* loopThread);

// True once a process owns name; false when timeoutMs passes first.
bool WaitForBusName(QDBusConnection& bus, const QString& name, int timeoutMs, QThread* loopThread);

}  // namespace kavo::combus
