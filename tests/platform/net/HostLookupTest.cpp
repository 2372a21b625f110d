/*
 * Pins down when, and how often, HostLookup reports a result. A dotted quad emits finished inside
 * Start, while the names tried here, even the empty one, are answered only once the event loop
 * runs, so those tests spin it through QSignalSpy::wait. In each spy row, column 0 is the address
 * and column 1 the NetError. The cancel and delete tests finish with a second lookup as a barrier,
 * giving stray results time to arrive before the counts are checked.
 */
#include "platform/net/HostLookup.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace kavo::net {
namespace {

TEST(Ipv4AddressTest, OnlyDottedQuadsAreLiterals) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"127.1", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"256.0.0.1", std::nullopt},
        {" 127.0.0.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"", std::nullopt},
        {"localhost", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = Ipv4Address::Parse(c.text);
        // Must stop the test on a mismatch, because c.value is dereferenced below whenever the
        // text parsed.
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->value, *c.value) << c.text;
            EXPECT_EQ(parsed->ToString(), c.text);
        }
    }
}

TEST(HostLookupTest, LiteralFinishesBeforeStartReturns) {
    HostLookup lookup;
    QSignalSpy spy(&lookup, &HostLookup::finished);
    lookup.Start("127.0.0.1");
    // No event loop has run yet, so this one row can only have been emitted from within Start.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<Ipv4Address>().value, 0x7F000001u);
    EXPECT_EQ(spy[0][1].value<NetError>(), NetError::None);
    EXPECT_FALSE(lookup.IsPending());
}

TEST(HostLookupTest, NameResolvesLaterFromTheEventLoop) {
    HostLookup lookup;
    QSignalSpy spy(&lookup, &HostLookup::finished);
    lookup.Start("localhost");
    // A name must not report from inside Start, so a caller can rely on IsPending right after it.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(lookup.IsPending());
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy[0][1].value<NetError>(), NetError::None);
    EXPECT_EQ(spy[0][0].value<Ipv4Address>().ToString(), "127.0.0.1");
    EXPECT_FALSE(lookup.IsPending());
}

TEST(HostLookupTest, UnknownAndEmptyNamesFailCleanly) {
    for (const char* name : {"no-such-host.invalid", ""}) {
        HostLookup lookup;
        QSignalSpy spy(&lookup, &HostLookup::finished);
        lookup.Start(name);
        // Even the empty name, which needs no lookup to be rejected, has to fail later and not
        // during Start.
        EXPECT_EQ(spy.count(), 0) << name;
        ASSERT_TRUE(spy.wait(30000)) << name;
        const auto error = spy[0][1].value<NetError>();
        // A machine without a reachable resolver answers the unknown name with a resolver
        // failure instead; either way the lookup fails.
        if (*name == '\0') {
            EXPECT_EQ(error, NetError::HostNotFound);
        } else {
            EXPECT_TRUE(error == NetError::HostNotFound || error == NetError::LookupFailed)
                << ErrorName(error);
        }
        EXPECT_FALSE(lookup.IsPending());
    }
}

TEST(HostLookupTest, CancelledAndReplacedLookupsReportNothing) {
    HostLookup lookup;
    QSignalSpy spy(&lookup, &HostLookup::finished);
    lookup.Start("localhost");
    lookup.Cancel();
    EXPECT_FALSE(lookup.IsPending());
    // A later lookup's result is the only one reported, also when the cancelled one was
    // already under way.
    lookup.Start("no-such-host.invalid");
    // Replaces the pending unknown name without a Cancel in between; its failure must not appear
    // in the spy.
    lookup.Start("localhost");
    ASSERT_TRUE(spy.wait(10000));
    // Let any stray result of the earlier lookups arrive.
    HostLookup barrier;
    QSignalSpy barrierSpy(&barrier, &HostLookup::finished);
    barrier.Start("no-such-host.invalid");
    ASSERT_TRUE(barrierSpy.wait(30000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].value<NetError>(), NetError::None);
}

TEST(HostLookupTest, OwnerMayDestroyTheLookupInsideFinishedOrWhilePending) {
    auto* first = new HostLookup;
    int calls = 0;
    QObject::connect(first, &HostLookup::finished, first, [&] {
        ++calls;
        delete first;
    });
    // QObject emits destroyed from its destructor, so this wait ends only when the handler has
    // deleted the lookup during its own signal.
    QSignalSpy destroyed(first, &QObject::destroyed);
    first->Start("localhost");
    ASSERT_TRUE(destroyed.wait(10000));
    EXPECT_EQ(calls, 1);

    auto* pending = new HostLookup;
    QObject::connect(pending, &HostLookup::finished, pending, [&] { ++calls; });
    pending->Start("localhost");
    delete pending;
    HostLookup barrier;
    QSignalSpy barrierSpy(&barrier, &HostLookup::finished);
    barrier.Start("localhost");
    ASSERT_TRUE(barrierSpy.wait(10000));
    // The second handler shares the counter, so a report from the deleted lookup would make this
    // 2.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kavo::net
