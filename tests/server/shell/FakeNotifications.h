#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <vector>

namespace kavo::test {

inline const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification service on the test's own bus that records each Notify; it answers with an id
// or, when silent, never answers at all.
class FakeNotifications final : public QDBusVirtualObject {
  public:
    explicit FakeNotifications(bool silent) : silent_(silent) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QStringLiteral("Ping")) {
            // What the test sends after its notices: all of them have arrived by then.
            ++pings;
            return true;
        }
        if (message.member() != QStringLiteral("Notify")) {
            return false;
        }
        calls.push_back(message.arguments());
        if (!silent_) {
            connection.send(message.createReply(QVariant::fromValue(uint(40 + calls.size()))));
        }
        return true;
    }

    // What the service sends when the user clicks a notice, from the service's own connection.
    void Click(uint id, const QString& action = QStringLiteral("default")) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kNotificationsPath, QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection::sessionBus().send(signal);
    }

    // Sends the marker from the connection every notifier of the test uses.
    static void Ping() {
        QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
            kNotificationsService, kNotificationsPath,
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Ping")));
    }

    // Takes the service's name and path on this process's session bus.
    bool Serve() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerVirtualObject(kNotificationsPath, this) &&
               bus.registerService(kNotificationsService);
    }
    void Unserve() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(kNotificationsService);
        bus.unregisterObject(kNotificationsPath);
    }

    std::vector<QVariantList> calls;
    int pings = 0;

  private:
    bool silent_;
};

}  // namespace kavo::test
