// Connection points: cookies, connection order, limits and references held on sinks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"

namespace kavo::com {
namespace {

// Connects logging sinks to an event source and checks who is called, in what order and who holds
// whom. A Source owns one connection point; Advise adds a Sink to it, Fire invokes the connected
// sinks, and they append text entries to a log owned by the test. The count of living sinks is
// shared by the tests, which compare it with exact numbers, so a test must leave no sink connected
// when it ends.
constexpr GUID kEvents = MakeGuid("{D3B8F610-7E29-4A4C-9F56-2C0E18B94A7D}");
// Differs from kEvents in the last digit alone, so a lookup has to compare the whole id.
constexpr GUID kOtherEvents = MakeGuid("{D3B8F610-7E29-4A4C-9F56-2C0E18B94A7E}");

class Source final : public ComObject<IConnectionPointContainer> {
  public:
    HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
        return events.FindIn(iid, point);
    }
    // The point is a member of its owner and lives exactly as long. It takes at most three sinks.
    DispatchConnectionPoint events{*this, kEvents, 3};

  private:
    // Private, so the object cannot be put on the stack or deleted directly; it ends through its
    // reference count.
    ~Source() override = default;
};

// A sink that answers the event interface with its IDispatch and logs what it receives.
class Sink final : public ComObject<IDispatch> {
  public:
    // With answersEvents false the sink refuses the event interface, which makes Advise turn it
    // away.
    Sink(std::string name, std::vector<std::string>* log, bool answersEvents = true)
        : name_(std::move(name)), log_(log), answersEvents_(answersEvents) {
        ++alive;
    }
    static inline int alive = 0;
    // Runs after the entry is logged and still inside Invoke, so a test can change the connections
    // in the middle of a round.
    std::function<void()> onEvent;

    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID dispid, LCID, std::uint16_t flags, const DispParams& params, Variant*,
                   ExcepInfo*, std::uint32_t*) override {
        // Fire(2, {7, 9}) delivers the arguments as 9, 7. Walking them backwards gives "b:2,7,9"
        // for a sink named b.
        std::string entry = name_ + ":" + std::to_string(dispid);
        // Arguments travel in reverse order.
        for (auto it = params.args.rbegin(); it != params.args.rend(); ++it) {
            entry += "," + std::to_string(it->IntValue());
        }
        // Marks calls that do not come as plain method calls, so comparing the log checks the
        // flags too.
        if (flags != DISPATCH_METHOD) {
            entry += "!flags";
        }
        log_->push_back(entry);
        if (onEvent) {
            onEvent();
        }
        return E_FAIL;  // ignored by the source
    }

  protected:
    void* QueryExtraInterface(const GUID& iid) override {
        // The point delivers events through IDispatch, so that is the pointer handed out for the
        // event id.
        return answersEvents_ && iid == kEvents ? static_cast<IDispatch*>(this) : nullptr;
    }

  private:
    ~Sink() override { --alive; }
    std::string name_;
    std::vector<std::string>* log_;
    bool answersEvents_;
};

ComPtr<IConnectionPoint> PointOf(Source* source) {
    ComPtr<IConnectionPoint> point;
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(source->FindConnectionPoint(kEvents, &point), S_OK);
    return point;
}

TEST(ConnectionPoint, SinksAreCalledInConnectionOrder) {
    std::vector<std::string> log;
    ComPtr<Source> source = MakeComObject<Source>();
    ComPtr<IConnectionPoint> point = PointOf(source.Get());
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(source->FindConnectionPoint(kOtherEvents, &none), CONNECT_E_NOCONNECTION);

    std::uint32_t c1 = 0, c2 = 0, c3 = 0;
    // The temporary pointer is gone after this statement, so the sink lives on through the point's
    // reference. The names b, a, c are out of alphabetical order, so sorting by name would show.
    ASSERT_EQ(point->Advise(MakeComObject<Sink>("b", &log).Get(), &c1), S_OK);
    ASSERT_EQ(point->Advise(MakeComObject<Sink>("a", &log).Get(), &c2), S_OK);
    ASSERT_EQ(point->Advise(MakeComObject<Sink>("c", &log).Get(), &c3), S_OK);
    EXPECT_NE(c1, 0u);
    EXPECT_NE(c1, c2);
    EXPECT_NE(c2, c3);
    EXPECT_EQ(Sink::alive, 3);  // held by the point

    source->events.Fire(2, {7, 9});
    EXPECT_EQ(log, (std::vector<std::string>{"b:2,7,9", "a:2,7,9", "c:2,7,9"}));

    ASSERT_EQ(point->Unadvise(c2), S_OK);
    EXPECT_EQ(Sink::alive, 2);
    // A cookie works once, and 0 is not a valid one.
    EXPECT_EQ(point->Unadvise(c2), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    log.clear();
    source->events.Fire(3, {1});
    EXPECT_EQ(log, (std::vector<std::string>{"b:3,1", "c:3,1"}));

    GUID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEvents);
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(point->GetConnectionPointContainer(&container), S_OK);
    // The two pointers have different interface types, so they are compared by object identity.
    EXPECT_TRUE(IsSameObject(container.Get(), source.Get()));

    source->events.UnadviseAll();
    EXPECT_EQ(Sink::alive, 0);
}

TEST(ConnectionPoint, RefusedSinksAndTheLimit) {
    std::vector<std::string> log;
    ComPtr<Source> source = MakeComObject<Source>();
    ComPtr<IConnectionPoint> point = PointOf(source.Get());
    // Starts non-zero to show that a refused sink sets the cookie to 0.
    std::uint32_t cookie = 5;
    EXPECT_EQ(point->Advise(MakeComObject<Sink>("x", &log, false).Get(), &cookie),
              CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(point->Advise(MakeComObject<Sink>("s", &log).Get(), &cookie), S_OK);
    }
    // Three sinks fill the limit given in Source, so the fourth is refused and the count stays at
    // 3.
    EXPECT_EQ(point->Advise(MakeComObject<Sink>("s", &log).Get(), &cookie), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(source->events.SinkCount(), 3u);
    source->events.UnadviseAll();
}

TEST(ConnectionPoint, SinkDisconnectingDuringFireStillCompletesTheRound) {
    std::vector<std::string> log;
    ComPtr<Source> source = MakeComObject<Source>();
    ComPtr<IConnectionPoint> point = PointOf(source.Get());
    ComPtr<Sink> first = MakeComObject<Sink>("first", &log);
    ComPtr<Sink> second = MakeComObject<Sink>("second", &log);
    std::uint32_t c1 = 0, c2 = 0;
    ASSERT_EQ(point->Advise(first.Get(), &c1), S_OK);
    ASSERT_EQ(point->Advise(second.Get(), &c2), S_OK);
    bool disconnected = false;
    first->onEvent = [&] {
        // The second Fire calls this handler again, when c2 is no longer connected and Unadvise
        // would fail.
        if (!disconnected) {
            disconnected = true;
            EXPECT_EQ(point->Unadvise(c2), S_OK);
        }
    };
    second = nullptr;  // only the point holds it now
    // The first sink disconnects the second before its turn, yet the second is still called. The
    // round must therefore hold its own references to the sinks it started with; otherwise the
    // second would be destroyed halfway. It is gone once the round ends, leaving one sink alive.
    source->events.Fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "second:1"}));
    EXPECT_EQ(Sink::alive, 1);
    log.clear();
    source->events.Fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1"}));
    source->events.UnadviseAll();
}

TEST(ConnectionPoint, ThePointSharesItsOwnersLifetime) {
    ComPtr<Source> source = MakeComObject<Source>();
    ComPtr<IConnectionPoint> point = PointOf(source.Get());
    Source* raw = source.Get();
    source = nullptr;
    // The point's reference keeps the owner (and so the point) alive.
    EXPECT_EQ(raw->events.SinkCount(), 0u);
    // The point counts references on its owner: one from the pointer here and one just added make
    // 2.
    EXPECT_EQ(point->AddRef(), 2u);
    EXPECT_EQ(point->Release(), 1u);
}

}  // namespace
}  // namespace kavo::com
