#include "server/shell/FreedesktopNotifier.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>

namespace kavo::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification service on the test's own bus that records each Notify; it answers with an id
// or, when silent, never answers at all.
class FakeNotifications final : public QDBusVirtualObject {
  public:
    explicit FakeNotifications(bool silent) : silent_(silent) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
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
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection::sessionBus().send(signal);
    }

    std::vector<QVariantList> calls;

  private:
    bool silent_;
};

class FreedesktopNotifierTest : public ::testing::Test {
  protected:
    void Serve(bool silent) {
        service = std::make_unique<FakeNotifications>(silent);
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerVirtualObject(kPath, service.get()));
        ASSERT_TRUE(bus.registerService(kService));
    }
    void TearDown() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
    }

    std::unique_ptr<FakeNotifications> service;
};

TEST_F(FreedesktopNotifierTest, SendsOneNoticeAndRunsItsActionOnlyOnItsOwnClick) {
    Serve(false);
    FreedesktopNotifier notifier;
    int opened = 0;
    notifier.Notify("ページが更新されました (1件)", "<b>日記</b> & more", [&] { ++opened; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->calls.size() == 1; }, 10000));
    const QVariantList& args = service->calls[0];
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Oskel"));
    EXPECT_EQ(args[3].toString(), QStringLiteral("ページが更新されました (1件)"));
    EXPECT_EQ(args[4].toString(), QStringLiteral("&lt;b&gt;日記&lt;/b&gt; &amp; more"));
    EXPECT_EQ(args[5].toStringList(),
              (QStringList{QStringLiteral("default"), QStringLiteral("開く")}));

    // Another notice's click, and another action, leave it alone; its own click opens once.
    QTest::qWait(100);  // the reply with the id has arrived
    service->Click(99);
    service->Click(41, QStringLiteral("other"));
    service->Click(41);
    service->Click(41);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened > 0; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(opened, 1);
}

TEST_F(FreedesktopNotifierTest, ASilentOrMissingServiceNeverHoldsTheCaller) {
    FreedesktopNotifier nobody;
    QElapsedTimer timer;
    timer.start();
    nobody.Notify("s", "b", [] {});  // no service on the bus: nothing happens
    Serve(true);
    FreedesktopNotifier notifier;
    for (int i = 0; i < 10; ++i) {
        notifier.Notify("s", "b", [] {});
    }
    EXPECT_LT(timer.elapsed(), 1000);
    // Only a few calls wait for the silent service at once; the rest are dropped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service->calls.size() == FreedesktopNotifier::kMaxPendingCalls; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(service->calls.size(), std::size_t{FreedesktopNotifier::kMaxPendingCalls});
}

}  // namespace
}  // namespace kavo::shell
