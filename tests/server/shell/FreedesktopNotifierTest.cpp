#include "server/shell/FreedesktopNotifier.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "tests/server/shell/FakeNotifications.h"

namespace kavo::shell {
namespace {

using test::FakeNotifications;

class FreedesktopNotifierTest : public ::testing::Test {
  protected:
    void Serve(bool silent) {
        service = std::make_unique<FakeNotifications>(silent);
        ASSERT_TRUE(service->Serve());
    }
    void TearDown() override {
        if (service) {
            service->Unserve();
        }
    }

    std::unique_ptr<FakeNotifications> service;
};

TEST_F(FreedesktopNotifierTest, SendsOneNoticeAndRunsItsActionOnlyOnItsOwnClick) {
    Serve(false);
    FreedesktopNotifier notifier;
    int opened = 0;
    int second = 0;
    notifier.Notify("ページが更新されました (1件)", "<b>日記</b> & more", [&] { ++opened; });
    notifier.Notify("s", "b", [&] { ++second; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.PendingCalls() == 0; }, 10000));
    ASSERT_EQ(service->calls.size(), 2u);
    const QVariantList& args = service->calls[0];
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Oskel"));
    EXPECT_EQ(args[3].toString(), QStringLiteral("ページが更新されました (1件)"));
    EXPECT_EQ(args[4].toString(), QStringLiteral("&lt;b&gt;日記&lt;/b&gt; &amp; more"));
    EXPECT_EQ(args[5].toStringList(),
              (QStringList{QStringLiteral("default"), QStringLiteral("開く")}));

    // Another notice's click, and another action, leave it alone; its own click opens once.
    // The second notice's click comes last: when it has run, so have the others.
    service->Click(99);
    service->Click(41, QStringLiteral("other"));
    service->Click(41);
    service->Click(41);
    service->Click(42);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 10000));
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
    EXPECT_EQ(notifier.PendingCalls(), FreedesktopNotifier::kMaxPendingCalls);
    FakeNotifications::Ping();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->pings == 1; }, 10000));
    EXPECT_EQ(service->calls.size(), std::size_t{FreedesktopNotifier::kMaxPendingCalls});
}

}  // namespace
}  // namespace kavo::shell
