// The bus transport between real processes: this test is a client of the test server (started
// through LocalServer32 like the Oskel program) and of helper client processes.

#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDataStream>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EnumString.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/Wire.h"
#include "platform/registry/Registry.h"
#include "tests/platform/combus/FakeItems.h"
#include "tests/platform/combus/TestClass.h"
#include "tests/platform/combus/TestSink.h"

namespace kavo::combus::test {
namespace {

using com::ComPtr;
using com::Variant;
namespace d = dispid::BusTest;
using kavo::test::StaysFalse;
using kavo::test::WaitUntil;

// Makes COM calls over the session bus to a server in another process and checks activation,
// values, object references, events and what happens when a peer hangs, dies or sends nonsense.
// The fixture registers the server program; the first Object() call starts it, and later calls go
// through that cached proxy. TearDown ends the helper clients, tells the server to quit and waits
// for its bus name to go, because the next SetUp insists that the name is free. Events and
// releases arrive some time after the call that caused them, so tests poll the server with
// WaitUntil instead of checking once.
bool NameOwned(const com::GUID& clsid) {
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromStdString(ClassBusName(clsid)));
    return reply.isValid() && reply.value();
}

// Stores the command as the default value that activation reads. Registering the same class again
// replaces the command, which ActivationFailures relies on.
void RegisterServer(const com::GUID& clsid, const std::string& command) {
    EXPECT_TRUE(registry::Key::Create(registry::Hive::ClassesRoot,
                                      "CLSID\\" + com::GuidToString(clsid) + "\\LocalServer32")
                    .SetString("", command));
}

// Gives a test its own server process, so the log and the counters kept by the server start
// afresh. The server starts lazily, and a test that talks to it by some other way calls Object()
// first just to have it running.
class BusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(HaveSessionBus()) << "the tests need a session bus (dbus-run-session)";
        // A program path with spaces in it, as a program folder may have.
        const std::filesystem::path folder = kavo::test::MakeTempDir("program folder");
        serverPath_ = folder / "bus test server";
        std::filesystem::create_symlink(KAVO_TEST_SERVER, serverPath_);
        for (const com::GUID& clsid :
             {CLSID_BusTest, CLSID_UpdateItem, CLSID_UpdateItemCollection}) {
            // The path is registered without quotes, so activation has to cope with its spaces and
            // not cut the command at the first one.
            RegisterServer(clsid, serverPath_.string());
        }
        // The number bounds how long activation waits for the started program to claim its name.
        InstallLocalServerActivator({5000});
        // A server left running would answer the activation with its old log and counts, so the
        // test stops here.
        ASSERT_FALSE(NameOwned(CLSID_BusTest));
    }

    void TearDown() override {
        for (QProcess* client : clients_) {
            // Killing works on a client in any state, even one that a failed test left stopped by
            // SIGSTOP.
            client->kill();
            client->waitForFinished(5000);
            delete client;
        }
        // The cached proxy may belong to a server that has already ended, so the name is checked
        // and a running server is reached through a new activation.
        object_ = nullptr;
        if (NameOwned(CLSID_BusTest)) {
            ComPtr<com::IDispatch> object;
            if (com::SUCCEEDED(
                    com::CoCreateInstance(CLSID_BusTest, com::CLSCTX_LOCAL_SERVER, &object))) {
                IgnoreFailure(com::CallMethod(object.Get(), d::Quit),
                              "the server may end before it answers; its name going shows it quit");
            }
            object = nullptr;
            // Quit may return before the process is gone; without this wait the next SetUp could
            // still find the name taken.
            EXPECT_TRUE(WaitUntil([] { return !NameOwned(CLSID_BusTest); }));
        }
        com::SetLocalServerActivator({});
    }

    com::IDispatch* Object() {
        if (!object_) {
            EXPECT_EQ(com::CoCreateInstance(CLSID_BusTest, com::CLSCTX_ALL, &object_), com::S_OK);
        }
        return object_.Get();
    }

    // Calls a member by id and returns its result. A failed call is recorded with the id and the
    // test goes on, because a fatal assertion cannot be used in a function that returns a value.
    Variant Get(com::DISPID id, std::vector<Variant> args = {}) {
        Variant result;
        EXPECT_EQ(com::CallMethod(Object(), id, std::move(args), &result), com::S_OK) << id;
        return result;
    }
    // The server's count of what keeps it alive: a child object and a server lock add one each.
    // Tests compare it with a value taken at their start and assume no fixed number.
    std::int32_t ModuleCount() { return Get(d::ModuleCount).IntValue(); }

    // A helper client process; returns once it is set up.
    QProcess* StartClient(const QStringList& args) {
        auto* client = new QProcess;
        // Stored before it starts, so TearDown ends and deletes it even if a check below fails.
        clients_.push_back(client);
        client->start(QString::fromLatin1(KAVO_TEST_CLIENT), args);
        EXPECT_TRUE(client->waitForStarted(5000));
        // The wait ends on a full line or on the process's exit, so a client that fails at once
        // does not use up the whole time.
        EXPECT_TRUE(WaitUntil([client] {
            client->waitForReadyRead(10);
            return client->canReadLine() || client->state() == QProcess::NotRunning;
        }));
        // The word is a handshake: once it is read, the client has made its connection or taken
        // its lock, and the server's counts can be checked straight away.
        EXPECT_EQ(client->readLine().trimmed(), QByteArray("ready")) << client->exitCode();
        return client;
    }

    std::filesystem::path serverPath_;
    // Clearing it makes the next Object() call activate the class again.
    ComPtr<com::IDispatch> object_;
    // Owned by the fixture; TearDown deletes them.
    std::vector<QProcess*> clients_;
};

TEST_F(BusTest, ActivationStartsTheRegisteredProgramWithEmbedding) {
    ASSERT_NE(Object(), nullptr);
    EXPECT_TRUE(IsRemoteObject(Object()));
    EXPECT_TRUE(NameOwned(CLSID_BusTest));
    // The server reports its own command line, which shows that activation added the switch to the
    // registered path.
    const std::u16string args = Get(d::Args).BstrValue().Value();
    EXPECT_NE(args.find(u"-Embedding"), std::u16string::npos);
    // A second activation reaches the same server and the same object.
    ComPtr<com::IDispatch> again;
    ASSERT_EQ(com::CoCreateInstance(CLSID_BusTest, com::CLSCTX_LOCAL_SERVER, &again), com::S_OK);
    // Both activations yield the same proxy pointer, so within this process comparing pointers
    // tells whether two references mean the same remote object.
    EXPECT_EQ(again.Get(), Object());
}

TEST_F(BusTest, ActivationFailures) {
    const com::GUID missing = com::MakeGuid("{0B8E6A31-2C4D-4F5E-8A9B-1C2D3E4F5A6B}");
    RegisterServer(missing, (serverPath_.parent_path() / "no such program").string());
    ComPtr<com::IDispatch> object;
    EXPECT_EQ(com::CoCreateInstance(missing, com::CLSCTX_LOCAL_SERVER, &object),
              com::CO_E_SERVER_EXEC_FAILURE);
    // A program that never claims the name: the wait is bounded.
    RegisterServer(missing, "/bin/true");
    // The program exits at once without taking the name, so the whole wait is used up; a shorter
    // one keeps the test quick.
    InstallLocalServerActivator({300});
    EXPECT_EQ(com::CoCreateInstance(missing, com::CLSCTX_LOCAL_SERVER, &object),
              com::CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(BusTest, ValuesCrossUnchanged) {
    // The byte array gets its length of 9 explicitly because it starts with a zero byte, where a C
    // string would end. It also holds FF, which would not survive being treated as text.
    const Variant values[] = {
        Variant(),
        Variant::Null(),
        Variant(com::Bstr()),
        Variant(u""),
        Variant(u"日本語 text"),
        Variant(std::int32_t{-123456}),
        Variant(true),
        Variant(false),
        Variant(2.5),
        Variant(com::Date{45000.75}),
        Variant::Byte(200),
        Variant::Error(com::DISP_E_PARAMNOTFOUND),
        Variant(com::SafeArray::FromBytes(std::string("\0\x01\xff bytes", 9))),
        Variant(com::SafeArray()),
    };
    for (const Variant& value : values) {
        const Variant back = Get(d::Echo, {value});
        EXPECT_EQ(back.vt(), value.vt());
        EXPECT_TRUE(back == value) << "vt " << value.vt();
    }
    // A null and an empty string have the same type tag, so comparing tags cannot tell them apart
    // and each is checked on its own.
    EXPECT_TRUE(Get(d::Echo, {Variant(com::Bstr())}).BstrValue().IsNull());
    EXPECT_FALSE(Get(d::Echo, {Variant(u"")}).BstrValue().IsNull());
}

TEST_F(BusTest, NamesAreLookedUpWithoutCase) {
    for (const char16_t* name : {u"Echo", u"echo", u"ECHO"}) {
        com::DISPID id = 0;
        ASSERT_EQ(com::GetDispId(Object(), name, &id), com::S_OK);
        EXPECT_EQ(id, d::Echo);
    }
    com::DISPID id = 0;
    EXPECT_EQ(com::GetDispId(Object(), u"NoSuchMember", &id), com::DISP_E_UNKNOWNNAME);
    Variant result;
    // The call by name has to find the id first, again without regard to case. An unknown name
    // fails at that lookup, while an unknown id, as below, fails in the call itself.
    EXPECT_EQ(com::CallMethod(Object(), u"record", {Variant(u"by name")}), com::S_OK);
    EXPECT_EQ(Get(d::Log).BstrValue().Value(), u"by name");
    EXPECT_EQ(com::CallMethod(Object(), 999, {}, &result), com::DISP_E_MEMBERNOTFOUND);
}

TEST_F(BusTest, ByReferenceArgumentsAreWrittenBack) {
    Variant a(u"first");
    Variant b(std::int32_t{2});
    // The addresses of a and b mean nothing in the server, so their values travel there and the
    // new ones come back with the reply. The types change places as well: a was a string and ends
    // as an integer.
    ASSERT_EQ(com::CallMethod(Object(), d::Swap, {Variant::ByRef(&a), Variant::ByRef(&b)}),
              com::S_OK);
    EXPECT_EQ(a.IntValue(), 2);
    EXPECT_EQ(b.BstrValue().Value(), u"first");
    // A by-value argument where the member wants a reference stays the caller's.
    EXPECT_EQ(com::CallMethod(Object(), d::Swap, {Variant(1), Variant(2)}),
              com::DISP_E_TYPEMISMATCH);
}

TEST_F(BusTest, ExceptionsCarryTheirText) {
    com::ExcepInfo info;
    Variant result;
    // Invoke is called directly because the CallMethod helper is not given an ExcepInfo. The
    // return value says just that the member raised an exception; its own error code arrives in
    // scode.
    EXPECT_EQ(Object()->Invoke(d::Fail, com::LOCALE_USER_DEFAULT, com::DISPATCH_METHOD, {}, &result,
                               &info, nullptr),
              com::DISP_E_EXCEPTION);
    EXPECT_EQ(info.description.Value(), u"broken member");
    EXPECT_EQ(info.source.Value(), u"BusTest");
    EXPECT_EQ(info.scode, com::E_INVALIDARG);
}

TEST_F(BusTest, ObjectsTravelBothWays) {
    const std::int32_t base = ModuleCount();
    {
        // Declared in an inner block so that the proxy is released at its end, which the wait
        // after the block depends on.
        Variant child = Get(d::NewChild, {Variant(u"first child")});
        ASSERT_EQ(child.vt(), com::VT_DISPATCH);
        com::IDispatch* proxy = child.DispatchValue();
        EXPECT_TRUE(IsRemoteObject(proxy));
        Variant name;
        ASSERT_EQ(com::GetProperty(proxy, 1, &name), com::S_OK);
        EXPECT_EQ(name.BstrValue().Value(), u"first child");
        ASSERT_EQ(com::PutProperty(proxy, 1, Variant(u"renamed")), com::S_OK);
        ASSERT_EQ(com::GetProperty(proxy, 1, &name), com::S_OK);
        EXPECT_EQ(name.BstrValue().Value(), u"renamed");
        EXPECT_EQ(ModuleCount(), base + 1);
        // A server object handed back arrives there as itself.
        EXPECT_FALSE(Get(d::IsSelf, {child}).BoolValue());
        // The root object comes back to the server as the server's own pointer, so it equals
        // itself there; the child is a different object and gives false.
        EXPECT_TRUE(Get(d::IsSelf, {Variant(ComPtr<com::IDispatch>(Object()))}).BoolValue());
    }
    // The proxy's last release gives the server's reference back.
    EXPECT_TRUE(WaitUntil([&] { return ModuleCount() == base; }));

    // A client object passed to the server is called back while this call waits.
    auto target = com::MakeComObject<TestSink>();
    // While this process waits for the reply it has to serve the server's call to target, or the
    // two would wait for each other.
    EXPECT_EQ(Get(d::CallBack, {Variant(ComPtr<com::IDispatch>(target.Get())), Variant(u"hi")})
                  .BstrValue()
                  .Value(),
              u"echo:hi");
    // Passing target to the server entered it in this process's table of shared objects. The
    // server's release arrives after the reply, hence the wait.
    EXPECT_TRUE(WaitUntil([] { return ObjectTableStats().objects == 0; }))
        << "the server gives the callback target back";
}

TEST_F(BusTest, EnumeratorsCrossInChunks) {
    Variant history = Get(d::History, {Variant(std::int32_t{3000})});
    ComPtr<com::IEnumString> strings;
    ASSERT_NE(history.UnknownValue(), nullptr);
    ASSERT_EQ(history.UnknownValue()->QueryInterface(&strings), com::S_OK);
    std::vector<char16_t*> got(2600, nullptr);
    std::uint32_t fetched = 0;
    // S_OK means the full number was delivered: 2500 of the 3000 strings, the last being w2499.
    ASSERT_EQ(strings->Next(2500, got.data(), &fetched), com::S_OK);
    EXPECT_EQ(fetched, 2500u);
    EXPECT_EQ(std::u16string(got[0]), u"w0");
    EXPECT_EQ(std::u16string(got[2499]), u"w2499");
    // The strings are allocated for the caller, who frees as many as were fetched.
    for (std::uint32_t i = 0; i < fetched; ++i) {
        com::CoTaskMemFree(got[i]);
    }
    ASSERT_EQ(strings->Skip(400), com::S_OK);
    ComPtr<com::IEnumString> clone;
    ASSERT_EQ(strings->Clone(&clone), com::S_OK);
    // After 2500 read and 400 skipped, 100 strings are left. Asking for 200 delivers those and
    // returns S_FALSE, so fetched has to be read to know how many slots are filled.
    ASSERT_EQ(strings->Next(200, got.data(), &fetched), com::S_FALSE);
    EXPECT_EQ(fetched, 100u);
    EXPECT_EQ(std::u16string(got[0]), u"w2900");
    for (std::uint32_t i = 0; i < fetched; ++i) {
        com::CoTaskMemFree(got[i]);
    }
    ASSERT_EQ(strings->Reset(), com::S_OK);
    // The count pointer may be null when a single string is asked for, since the result code then
    // tells it all.
    ASSERT_EQ(strings->Next(1, got.data(), nullptr), com::S_OK);
    EXPECT_EQ(std::u16string(got[0]), u"w0");
    com::CoTaskMemFree(got[0]);
    ASSERT_EQ(clone->Next(1, got.data(), &fetched), com::S_OK);
    EXPECT_EQ(std::u16string(got[0]), u"w0");
    com::CoTaskMemFree(got[0]);
}

TEST_F(BusTest, EventsReachEveryClientUntilItUnadvises) {
    std::vector<std::int32_t> seenDuringCall;
    auto sink =
        com::MakeComObject<TestSink>([this, &seenDuringCall](std::int32_t id, std::int32_t) {
            // Inside the event (while the Fire call below waits) this client calls the server.
            Variant count;
            if (com::SUCCEEDED(com::CallMethod(object_.Get(), d::Sinks, {}, &count))) {
                // Packs the event id and the number of sinks into one number: event 7 seen with
                // three sinks connected gives 703.
                seenDuringCall.push_back(id * 100 + count.IntValue());
            }
            EXPECT_EQ(com::CallMethod(object_.Get(), d::Record,
                                      {Variant(u"main:" + com::Utf8ToUtf16(std::to_string(id)))}),
                      com::S_OK);
        });
    auto container = ComPtr<com::IDispatch>(Object()).As<com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_BusTestEvents, &point), com::S_OK);
    com::GUID events{};
    ASSERT_EQ(point->GetConnectionInterface(&events), com::S_OK);
    EXPECT_EQ(events, DIID_BusTestEvents);
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie), com::S_OK);
    StartClient({QStringLiteral("sink"), QStringLiteral("A")});
    StartClient({QStringLiteral("sink"), QStringLiteral("B")});
    // This process's own sink and one in each of the two helpers.
    EXPECT_EQ(Get(d::Sinks).IntValue(), 3);

    // Events are posted: Fire does not wait for the sinks. They are sent in connection order, but
    // each client handles them in its own time, so only the records of each event are compared.
    const auto recordsAre = [this](std::vector<std::u16string> first,
                                   std::vector<std::u16string> then) {
        // The log must begin with the records of the first event and end with those of the second.
        // Each part is sorted before comparing, so main:7,B:7,A:7 passes, while a record of event
        // 8 among those of event 7 does not.
        std::sort(first.begin(), first.end());
        std::sort(then.begin(), then.end());
        return WaitUntil([&] {
            const QStringList log =
                QString::fromStdU16String(Get(d::Log).BstrValue().Value()).split(QLatin1Char(','));
            // Until the records are all in, the sizes differ and the poll goes on. An empty log
            // also ends up here, as splitting it gives one empty entry.
            if (log.size() != qsizetype(first.size() + then.size())) {
                return false;
            }
            std::vector<std::u16string> a, b;
            for (qsizetype i = 0; i < log.size(); ++i) {
                (i < qsizetype(first.size()) ? a : b).push_back(log[i].toStdU16String());
            }
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            return a == first && b == then;
        });
    };
    ASSERT_EQ(com::CallMethod(Object(), d::Fire, {Variant(7), Variant(1)}), com::S_OK);
    EXPECT_TRUE(recordsAre({u"main:7", u"A:7", u"B:7"}, {}))
        << com::Utf16ToUtf8(Get(d::Log).BstrValue().Value());
    EXPECT_EQ(sink->events, (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 1}}));
    // The sink's own call from inside the event got through and saw all three connections.
    EXPECT_EQ(seenDuringCall, std::vector<std::int32_t>{703});

    ASSERT_EQ(point->Unadvise(cookie), com::S_OK);
    // A cookie is good for one Unadvise; using it again is reported and does no other harm.
    EXPECT_EQ(point->Unadvise(cookie), com::CONNECT_E_NOCONNECTION);
    // The records of event 7 were waited for above, so those of event 8 can only come after them.
    ASSERT_EQ(com::CallMethod(Object(), d::Fire, {Variant(8), Variant(2)}), com::S_OK);
    EXPECT_TRUE(recordsAre({u"main:7", u"A:7", u"B:7"}, {u"A:8", u"B:8"}))
        << com::Utf16ToUtf8(Get(d::Log).BstrValue().Value());
    // Both helpers have logged event 8 by now, and this sink still holds event 7 alone.
    EXPECT_EQ(sink->events.size(), 1u);
}

// A client that stops reading its messages (stopped, as a hung client is) while the server fires
// events: the other sinks get every event in order at once and the server keeps answering; the
// silent sink is dropped once its queue overflows or its oldest event goes unanswered too long.
TEST_F(BusTest, ASilentSinkNeverHoldsUpTheServerAndIsDropped) {
    struct Case {
        const char* name;
        const char* limits;  // silence ms, queued events
        int events;
    };
    // Each row brings one limit into play. In the first, 3000 events overrun a queue of 100 long
    // before 60000 ms of silence pass; in the second, 20 events come nowhere near 4096, so the 300
    // ms of silence decide.
    for (const Case& c :
         {Case{"queue overflows", "60000,100", 3000}, Case{"stays silent", "300,4096", 20}}) {
        SCOPED_TRACE(c.name);
        // The limits reach the server through the environment it inherits at its start, so a
        // running one has to end first. The next Object() call, made while the variable is set,
        // starts its replacement.
        object_ = nullptr;
        if (NameOwned(CLSID_BusTest)) {
            IgnoreFailure(com::CallMethod(Object(), d::Quit),
                          "the server may end before it answers; its name going shows it quit");
            object_ = nullptr;
            ASSERT_TRUE(WaitUntil([] { return !NameOwned(CLSID_BusTest); }));
        }
        ::setenv("KAVO_TEST_EVENT_LIMITS", c.limits, 1);
        auto sink = com::MakeComObject<TestSink>();
        auto container = ComPtr<com::IDispatch>(Object()).As<com::IConnectionPointContainer>();
        ::unsetenv("KAVO_TEST_EVENT_LIMITS");
        ASSERT_TRUE(container);
        ComPtr<com::IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID_BusTestEvents, &point), com::S_OK);
        // The client that will fall silent connects first. Events go out in connection order, so a
        // server that waited for it would hold up the sink connected after it.
        QProcess* silent = StartClient({QStringLiteral("sink"), QStringLiteral("S")});
        std::uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie), com::S_OK);
        // Both connections have to exist before the client is stopped, because a stopped process
        // can no longer make one.
        ASSERT_EQ(Get(d::Sinks).IntValue(), 2);
        ::kill(static_cast<pid_t>(silent->processId()), SIGSTOP);

        for (int i = 1; i <= c.events; ++i) {
            ASSERT_EQ(com::CallMethod(Object(), d::Fire, {Variant(i), Variant(0)}), com::S_OK) << i;
        }
        EXPECT_EQ(Get(d::Echo, {Variant(4)}).IntValue(), 4) << "the server still answers";
        EXPECT_TRUE(WaitUntil([&] { return sink->events.size() == std::size_t(c.events); }))
            << sink->events.size();
        bool inOrder = true;
        for (std::size_t i = 0; i < sink->events.size(); ++i) {
            // Events are numbered from 1, so index i must hold id i + 1; a lost, doubled or
            // swapped event breaks this.
            inOrder = inOrder && sink->events[i].first == std::int32_t(i + 1);
        }
        EXPECT_TRUE(inOrder);
        EXPECT_TRUE(WaitUntil([&] { return Get(d::Sinks).IntValue() == 1; }))
            << "the silent sink is dropped";
        ::kill(static_cast<pid_t>(silent->processId()), SIGCONT);
        // Dropping the silent sink leaves the other connection alone, so its cookie is still good.
        ASSERT_EQ(point->Unadvise(cookie), com::S_OK);
    }
}

// After the answer to its Unadvise, a sink gets no more events: those still queued for it at
// the server are dropped (here the test's main thread answers nothing while another thread fires
// and then disconnects, so most events are still queued).
TEST_F(BusTest, NoEventReachesASinkAfterItsUnadvise) {
    auto sink = com::MakeComObject<TestSink>();
    auto container = ComPtr<com::IDispatch>(Object()).As<com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_BusTestEvents, &point), com::S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie), com::S_OK);
    constexpr int kEvents = 200;
    // Starts as a failure, so a worker that never got to the Unadvise cannot pass the check below.
    com::HRESULT unadvised = com::E_FAIL;
    // The worker counts failures and the main thread checks them after join, which also makes
    // these plain variables readable there without a lock.
    int failedFires = 0;
    std::thread worker([&] {
        for (int i = 1; i <= kEvents; ++i) {
            // The main thread has already created the cached proxy, so the worker finds it in
            // place and does not activate anything itself.
            if (com::FAILED(com::CallMethod(Object(), d::Fire, {Variant(i), Variant(0)}))) {
                ++failedFires;
            }
        }
        unadvised = point->Unadvise(cookie);
    });
    // While it is blocked here the main thread handles no events, so they pile up until the worker
    // has fired all 200 and disconnected.
    worker.join();
    EXPECT_EQ(failedFires, 0);
    ASSERT_EQ(unadvised, com::S_OK);
    // What was on its way arrives; nothing after it: for half a second of serving the sink
    // never sees every event.
    EXPECT_TRUE(StaysFalse([&] { return sink->events.size() >= std::size_t(kEvents); }, 500));
    // Together with the next check this puts the number between 1 and 199: some events were under
    // way before the Unadvise, and the queued rest was dropped.
    EXPECT_GT(sink->events.size(), 0u);
    EXPECT_LT(sink->events.size(), std::size_t(kEvents));
    EXPECT_EQ(Get(d::Sinks).IntValue(), 0);
}

// Messages larger than the transport carries are refused unread, whatever the bus allows, and
// the server goes on reading its connection.
TEST_F(BusTest, OversizedMessagesAreRefusedAndTheServerStillServes) {
    ASSERT_NE(Object(), nullptr);
    // A connection with its own name is a separate peer to the bus, so the server sees a sender
    // other than this process's usual one.
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("big sender"));
    ASSERT_TRUE(stranger.isConnected());
    const QString server = QString::fromStdString(ClassBusName(CLSID_BusTest));
    for (const int megabytes : {17, 63}) {
        SCOPED_TRACE(megabytes);
        QDBusMessage call = QDBusMessage::createMethodCall(server, QStringLiteral("/org/kavo/Com"),
                                                           QStringLiteral("org.kavo.Com1"),
                                                           QStringLiteral("Invoke"));
        call << QByteArray(megabytes * 1024 * 1024, '\1');
        const QDBusMessage reply = stranger.call(call, QDBus::Block, 20000);
        // The refusal is an ordinary reply that begins with an error code. A bus error or a lost
        // connection here would mean that the server had failed to deal with the message.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        QDataStream in(reply.arguments().value(0).toByteArray());
        qint32 hr = 0;
        in >> hr;
        EXPECT_EQ(hr, RPC_E_INVALID_DATA);
        // Several small calls in a row show that the large message left nothing behind to disturb
        // the reading of later ones.
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(Get(d::Echo, {Variant(i)}).IntValue(), i);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("big sender"));
    // Nor does a proxy send one.
    EXPECT_EQ(com::CallMethod(Object(), d::Echo,
                              {Variant(std::u16string(kMaxMessageBytes / 2 + 1, u'x'))}),
              RPC_E_INVALID_DATA);
    // The text just refused had half the byte limit plus one characters of two bytes each, so it
    // was over the limit even without anything around it. The proxy stays usable after that.
    EXPECT_EQ(Get(d::Echo, {Variant(6)}).IntValue(), 6);
}

TEST_F(BusTest, AClientThatIsKilledReleasesWhatItHeld) {
    // The counts already include what this process holds, so later checks are made relative to
    // these values.
    const std::int32_t base = ModuleCount();
    const std::int32_t clients = Get(d::Clients).IntValue();
    QProcess* locker = StartClient({QStringLiteral("lock")});
    QProcess* listener = StartClient({QStringLiteral("sink"), QStringLiteral("C")});
    EXPECT_EQ(ModuleCount(), base + 2) << "one server lock and one child object";
    EXPECT_EQ(Get(d::Sinks).IntValue(), 1);
    // The server calls an object that it keeps from one of the clients. This works while that
    // client lives and must turn into a disconnected error once it is killed.
    EXPECT_EQ(Get(d::CallKept).IntValue(), com::S_OK);
    EXPECT_EQ(Get(d::Clients).IntValue(), clients + 2);

    // SIGKILL gives the clients no chance to release or disconnect anything, so the server has to
    // notice that they are gone and clean up for them.
    const std::int32_t changes = Get(d::Changes).IntValue();
    ::kill(static_cast<pid_t>(locker->processId()), SIGKILL);
    ::kill(static_cast<pid_t>(listener->processId()), SIGKILL);
    // The lock, the child, the sink and the client entries may go at different moments, so all the
    // counts have to be right in the same poll.
    EXPECT_TRUE(WaitUntil([&] {
        return ModuleCount() == base && Get(d::Sinks).IntValue() == 0 &&
               Get(d::Clients).IntValue() == clients;
    }));
    EXPECT_EQ(Get(d::ClientsGone).IntValue(), 2);
    EXPECT_GT(Get(d::Changes).IntValue(), changes) << "the server heard of the change";
    EXPECT_EQ(Get(d::CallKept).IntValue(), RPC_E_DISCONNECTED);
    // Events go on to the sinks that are left (none) without error.
    EXPECT_EQ(com::CallMethod(Object(), d::Fire, {Variant(9), Variant(0)}), com::S_OK);
}

// What reaches the server from a peer that was handed nothing, or that sends garbage.
TEST_F(BusTest, StrangersAndMalformedRequestsAreRefused) {
    ASSERT_NE(Object(), nullptr);
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.isConnected());
    const QString server = QString::fromStdString(ClassBusName(CLSID_BusTest));
    // Sends raw bytes and reads the error code at the front of the reply. A bus error, or a reply
    // too short for the four bytes of a code, becomes E_UNEXPECTED, which none of the checks below
    // accept.
    const auto ask = [&](const char* method, const QByteArray& payload) -> com::HRESULT {
        QDBusMessage call = QDBusMessage::createMethodCall(server, QStringLiteral("/org/kavo/Com"),
                                                           QStringLiteral("org.kavo.Com1"),
                                                           QString::fromLatin1(method));
        call << payload;
        const QDBusMessage reply = stranger.call(call, QDBus::Block, 5000);
        const QByteArray bytes = reply.arguments().value(0).toByteArray();
        if (reply.type() != QDBusMessage::ReplyMessage || bytes.size() < 4) {
            return com::E_UNEXPECTED;
        }
        QDataStream in(bytes);
        qint32 hr = 0;
        in >> hr;
        return hr;
    };
    // Builds the bytes of a request for an object id; Qt's stream writes them as fixed-size
    // fields, the 64-bit id first. The same layout serves both operations below, with the last
    // number differing.
    const auto request = [](quint64 id, quint32 argc) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << id << qint32(1) << quint32(0x400) << quint32(1) << argc;
        return bytes;
    };
    // Low ids are likely to belong to real objects. Naming one is not enough: a peer that was not
    // given the object gets the same answer as for one that is gone.
    for (quint64 id = 0; id < 8; ++id) {
        EXPECT_EQ(ask("Invoke", request(id, 0) + QByteArray(9, '\0')), RPC_E_DISCONNECTED) << id;
        QDBusMessage release = QDBusMessage::createMethodCall(
            server, QStringLiteral("/org/kavo/Com"), QStringLiteral("org.kavo.Com1"),
            QStringLiteral("Release"));
        release << request(id, 100);
        // Sent without waiting for a reply. Had such a release counted, it would have taken
        // references that other clients hold.
        stranger.send(release);
    }
    EXPECT_EQ(ask("CreateInstance", QByteArray("short")), RPC_E_INVALID_DATA);
    EXPECT_EQ(ask("NoSuchOperation", QByteArray(8, '\1')), RPC_E_DISCONNECTED);
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    // The root object has to outlive the stranger's releases, which asked for 100 references on
    // each of the eight ids.
    EXPECT_EQ(Get(d::Echo, {Variant(5)}).IntValue(), 5) << "the server still serves";
}

TEST_F(BusTest, CallsFromOtherThreadsBlockUntilTheReply) {
    ASSERT_NE(Object(), nullptr);
    ComPtr<com::IDispatch> object(Object());
    Variant result;
    com::HRESULT hr = com::E_FAIL;
    std::thread worker(
        [&] { hr = com::CallMethod(object.Get(), d::Echo, {Variant(u"from a thread")}, &result); });
    // The main thread is blocked here and runs no event loop, so the reply has to reach the worker
    // without its help.
    worker.join();
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(result.BstrValue().Value(), u"from a thread");
}

TEST_F(BusTest, ACallWaitsAsLongAsItIsAllowedTo) {
    ASSERT_NE(Object(), nullptr);
    // (Without a limit a call outlasts the bus's default of 25 seconds: measured once, 27 s.)
    EXPECT_EQ(com::CallMethod(Object(), d::Pause, {Variant(300)}), com::S_OK);
    // The limit holds for the calls that follow: a pause of 2000 outlasts 100, so the caller gives
    // up while the server is still at work.
    SetCallTimeout(100);
    EXPECT_EQ(com::CallMethod(Object(), d::Pause, {Variant(2000)}), RPC_E_CALL_FAILED);
    // The limit is not tied to this fixture, so it is put back before the test ends. The next call
    // may find the server still in its pause and needs the unlimited wait.
    SetCallTimeout(kWaitForever);
    EXPECT_EQ(Get(d::Echo, {Variant(3)}).IntValue(), 3);
}

TEST_F(BusTest, ASecondServerIsRefused) {
    ASSERT_NE(Object(), nullptr);
    QProcess second;
    // Started by hand, because an activation would find the first server and start nothing. The
    // second one has to see that the name is taken and exit by itself.
    second.start(QString::fromStdString(serverPath_.string()), {QStringLiteral("-Embedding")});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), kExitNameTaken);
    EXPECT_EQ(Get(d::Echo, {Variant(1)}).IntValue(), 1) << "the first server still serves";
}

TEST_F(BusTest, ProxiesOfAServerThatEndedAreDisconnected) {
    Variant child = Get(d::NewChild, {Variant(u"orphan")});
    ASSERT_EQ(com::CallMethod(Object(), d::Quit), com::S_OK);
    // Until the name is gone the old process might still answer, and the calls below would not
    // test a missing server.
    ASSERT_TRUE(WaitUntil([] { return !NameOwned(CLSID_BusTest); }));
    Variant name;
    EXPECT_EQ(com::GetProperty(child.DispatchValue(), 1, &name), RPC_E_DISCONNECTED);
    // A cached proxy does not start a new server; it stays usable as an object but its calls fail.
    // A fresh activation is needed to get a working one.
    EXPECT_EQ(com::CallMethod(Object(), d::Echo, {Variant(1)}, &name), RPC_E_DISCONNECTED);
}

}  // namespace
}  // namespace kavo::combus::test

namespace kavo::combus::test {
namespace {

TEST_F(BusTest, TypedProxiesCallTheServersItemsThroughTheirVtables) {
    // Comes before the first typed activation, which needs a proxy class for the interface it asks
    // for.
    RegisterOskelProxies();
    ComPtr<IUpdateItemCollection> collection;
    ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateItemCollection, com::CLSCTX_ALL, &collection),
              com::S_OK);
    ComPtr<IUpdateItem> low;
    ComPtr<IUpdateItem> high;
    // Activating this class twice gives two separate items, unlike CLSID_BusTest, where both
    // activations reach one object.
    ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateItem, com::CLSCTX_LOCAL_SERVER, &low), com::S_OK);
    ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateItem, com::CLSCTX_LOCAL_SERVER, &high), com::S_OK);
    ASSERT_EQ(low->put_Name(u"low"), com::S_OK);
    ASSERT_EQ(low->put_Level(1), com::S_OK);
    ASSERT_EQ(high->put_Level(3), com::S_OK);
    ASSERT_EQ(high->put_LastOpened(com::Date{45001.5}), com::S_OK);
    // One item made here, in this process: the server calls it through a proxy of its own.
    auto local = com::MakeComObject<FakeItem>();
    ASSERT_EQ(local->put_Level(2), com::S_OK);
    // The items go in with levels 1, 3 and 2, so the expected order of 3, 2, 1 cannot come about
    // without the sort.
    for (IUpdateItem* item : {low.Get(), high.Get(), static_cast<IUpdateItem*>(local.Get())}) {
        ASSERT_EQ(collection->Add(item), com::S_OK);
    }
    std::int32_t count = 0;
    ASSERT_EQ(collection->get_Count(&count), com::S_OK);
    EXPECT_EQ(count, 3);
    // To compare the local item, the server has to call back into this process while Sort is
    // waiting.
    ASSERT_EQ(collection->Sort(SortOrder::UpdatedFirst), com::S_OK);
    std::vector<std::int32_t> levels;
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IUpdateItem> item;
        ASSERT_EQ(collection->get_Item(i, &item), com::S_OK);
        std::int32_t level = 0;
        ASSERT_EQ(item->get_Level(&level), com::S_OK);
        levels.push_back(level);
        if (level == 3) {
            // The item read from the collection is the one activated above and not a copy, so the
            // date set through high is visible through it.
            EXPECT_TRUE(com::IsSameObject(item.Get(), high.Get()));
            com::Date opened;
            ASSERT_EQ(item->get_LastOpened(&opened), com::S_OK);
            EXPECT_EQ(opened.days, 45001.5);
        }
        if (level == 2) {
            EXPECT_TRUE(com::IsSameObject(item.Get(), local.Get())) << "ours came back as ours";
            // Passing through the server has not wrapped the local item in a proxy; it came back
            // as the original pointer.
            EXPECT_FALSE(IsRemoteObject(item.Get()));
        }
    }
    EXPECT_EQ(levels, (std::vector<std::int32_t>{3, 2, 1}));
    com::ComPtr<IUpdateChecker> notAChecker;
    // Asking for an interface that the remote object lacks fails cleanly on this side, just as
    // with a local object.
    EXPECT_EQ(collection.As(&notAChecker), com::E_NOINTERFACE);
    ComPtr<IUpdateItem> missing;
    // Indexes start at zero, so three items leave 0 to 2 as the valid range.
    EXPECT_EQ(collection->get_Item(5, &missing), com::E_INVALIDARG);

    // Through the class object: CreateInstance goes to the server's factory.
    ComPtr<com::IClassFactory> factory;
    ASSERT_EQ(com::CoGetClassObject(CLSID_UpdateItem, com::CLSCTX_LOCAL_SERVER,
                                    com::IClassFactory::iid, factory.ReleaseAndGetVoidAddress()),
              com::S_OK);
    ComPtr<IUpdateItem> fresh;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUpdateItem::iid, fresh.ReleaseAndGetVoidAddress()),
              com::S_OK);
    ASSERT_EQ(fresh->put_Name(u"made"), com::S_OK);
    com::Bstr name;
    ASSERT_EQ(fresh->get_Name(&name), com::S_OK);
    EXPECT_EQ(name.Value(), u"made");
    // The address helper releases the item that fresh still holds before it hands out the pointer,
    // so the earlier reference is not leaked.
    EXPECT_EQ(
        factory->CreateInstance(nullptr, IUpdateChecker::iid, fresh.ReleaseAndGetVoidAddress()),
        com::E_NOINTERFACE);

    // A typed result of a late-bound call.
    Variant made = Get(d::NewItems, {Variant(std::int32_t{2})});
    ComPtr<IUpdateItemCollection> snapshot;
    ASSERT_NE(made.UnknownValue(), nullptr);
    // The result arrives as a plain IUnknown, and the query turns it into a proxy with the typed
    // methods.
    ASSERT_EQ(made.UnknownValue()->QueryInterface(&snapshot), com::S_OK);
    ASSERT_EQ(snapshot->get_Count(&count), com::S_OK);
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace kavo::combus::test
