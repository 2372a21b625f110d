// The serving Oskel process, reached by clients in other processes through COM activation over
// the test's private session bus: this test process and oskelctl.
#include <gtest/gtest.h>

#include <signal.h>

#include <QTcpServer>
#include <thread>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "interfaces/IUpdateChecker.h"
#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/PlainDispatch.h"
#include "platform/combus/ComBus.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using com::ComPtr;
using com::HRESULT;

// Checks the life of the server process as its clients see it: who starts it, what keeps it
// running, and what it has saved when it ends. The test process connects through COM proxies, and
// oskelctl adds further client processes. Both reach one server, whose process id is compared
// before and after each step. The fixture's item points at a socket that accepts and stays silent,
// so an all-check can be kept running as long as a test needs. Tests that need another linger set
// it before the first client call, because that call starts the server.
std::string DataWithItem(const std::string& targetUrl) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas><item>"
           "<name>local</name><target>" +
           targetUrl + "</target></item></targetdatas></oskel>";
}

// Records the checker's events as they arrive from the server.
class EventRecorder final : public com::PlainDispatch<com::IDispatch> {
  public:
    // COM passes event arguments last first. SendKavoEvent(7, 42) arrives with args[0] = 42 and
    // args[1] = 7 and is stored as the pair (7, 42). Other events are accepted with S_OK and
    // ignored.
    HRESULT Invoke(com::DISPID dispid, com::LCID, std::uint16_t, const com::DispParams& params,
                   com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        if (dispid == dispid::UpdateCheckerEvents::OnKavoEvent && params.args.size() == 2) {
            kavoEvents.emplace_back(params.args[1].IntValue(), params.args[0].IntValue());
        }
        return com::S_OK;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> kavoEvents;

  protected:
    // The events interface is served through plain IDispatch, so a query for its id gets the
    // dispatch pointer. Without this answer the recorder would not be recognised as a sink for
    // that interface.
    void* QueryExtraInterface(const com::GUID& iid) override {
        return iid == _IUpdateCheckerEvents::iid ? static_cast<com::IDispatch*>(this) : nullptr;
    }

  private:
    // Private because the reference count ends the object's life; a recorder on the stack or a
    // direct delete does not compile.
    ~EventRecorder() override = default;
};

class ProcessServingTest : public ::testing::Test {
  protected:
    // The bus comes first, since everything after it talks over it. The proxies let this process
    // call the server's interfaces, and the activator lets CoCreateInstance start a registered
    // server.
    static void SetUpTestSuite() {
        ASSERT_TRUE(StartPrivateSessionBus());
        RegisterOskelProxies();
        combus::InstallLocalServerActivator({});
    }
    static void TearDownTestSuite() { StopPrivateSessionBus(); }

    void SetUp() override {
        // Listening must come before the data file is written, because the file contains the port
        // the system has just chosen.
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));  // accepts, never answers
        program.PrepareUserFolder(
            DataWithItem("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/"));
        ProgramResult reg = RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        // A short linger of 1.5 s keeps the tests that wait for the end quick. Those that need the
        // server to stay replace it.
        SetProgramEnvironment({{"KAVO_OSKEL_END_WAIT_MS", "0"}, {"KAVO_OSKEL_LINGER_MS", "1500"}});
    }
    void TearDown() override {
        // Kill before unregistering, so that no server from this test is left to answer the next
        // one.
        EXPECT_TRUE(KillCheckerServer()) << "a killed checker server still runs";
        // A registration left behind would reach the next test of this process.
        ProgramResult unreg = RunProgram(program.Oskel(), {QStringLiteral("/UnregServer")});
        EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
    }

    ProgramResult Oskelctl(const QStringList& args) { return RunProgram(program.Oskelctl(), args); }
    // Waits for the server to end; false when it is still running after `limit`.
    static bool ServerEnds(qint64 pid, std::chrono::milliseconds limit) {
        // Both conditions are needed: the given process must be gone, and no other checker server
        // may have taken its place.
        return WaitUntil([&] { return !ProcessAlive(pid) && !CheckerServerPid(); }, limit);
    }

    QTcpServer silent;
    ProgramCopy program;
};

TEST_F(ProcessServingTest, TwoClientProcessesShareOneServerAndBothGetItsEvents) {
    SetProgramEnvironment({{"KAVO_OSKEL_LINGER_MS", "300000"}});
    // This process is the first client: activation starts the server.
    ComPtr<IUpdateChecker> checker;
    ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_LOCAL_SERVER, &checker),
              com::S_OK);
    // Proves the call really crosses to another process; an object made in this process would make
    // the rest of the test meaningless.
    ASSERT_TRUE(combus::IsRemoteObject(checker.Get()));
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    ComPtr<com::IConnectionPointContainer> container;
    ASSERT_EQ(checker->QueryInterface(&container), com::S_OK);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(_IUpdateCheckerEvents::iid, &point), com::S_OK);
    auto recorder = com::MakeComObject<EventRecorder>();
    std::uint32_t cookie = 0;
    // The cookie identifies this subscription and is needed for Unadvise at the end. From here on
    // the server calls back into this process.
    ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(recorder.Get()), &cookie), com::S_OK);

    // oskelctl is the second: it reaches the same checker and sees this client's broadcast.
    ProgramResult items = Oskelctl({QStringLiteral("items")});
    EXPECT_EQ(items.exitCode, 0) << items.err;
    EXPECT_EQ(items.out,
              "0\t1\tlocal\thttp://127.0.0.1:" + std::to_string(silent.serverPort()) + "/\n");
    // The broadcast also reaches its sender, so the recorder can confirm the round trip by itself.
    ASSERT_EQ(checker->SendKavoEvent(7, 42), com::S_OK);
    // Events come in while this process waits, so the list may still be empty when SendKavoEvent
    // returns.
    ASSERT_TRUE(WaitUntil([&] { return !recorder->kavoEvents.empty(); }));
    EXPECT_EQ(recorder->kavoEvents[0], std::make_pair(7, 42));

    // An all-check started by oskelctl ends with one completion event for both clients (the
    // item's server is gone: its check fails at once).
    silent.close();
    ProgramResult checkAll =
        Oskelctl({QStringLiteral("check-all"), QStringLiteral("--wait"), QStringLiteral("20")});
    EXPECT_EQ(checkAll.exitCode, 0) << checkAll.err;
    EXPECT_EQ(checkAll.out, "0\n");
    // Exactly two entries: the broadcast above and one completion event. A completion sent twice
    // before this look would give three.
    ASSERT_TRUE(WaitUntil([&] { return recorder->kavoEvents.size() == 2; }));
    EXPECT_EQ(recorder->kavoEvents[1], std::make_pair(1, 0));
    // The same process id shows that neither client caused a second server to start.
    EXPECT_EQ(CheckerServerPid(), server);

    ProgramResult status = Oskelctl({QStringLiteral("status")});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("IsAllChecking=0\n"), std::string::npos) << status.out;
    EXPECT_EQ(Oskelctl({QStringLiteral("stop")}).exitCode, 0);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    std::int32_t checking = 1;
    ASSERT_EQ(checker->get_IsChecking(&checking), com::S_OK);
    EXPECT_EQ(checking, 0);
    EXPECT_EQ(point->Unadvise(cookie), com::S_OK);
}

TEST_F(ProcessServingTest, WithoutClientsTheServerEndsAfterTheLingerAndHasSaved) {
    // Four seconds leave room for the half-second pause and a second command before the server
    // ends.
    SetProgramEnvironment({{"KAVO_OSKEL_LINGER_MS", "4000"}});
    ProgramResult status = Oskelctl({QStringLiteral("status")});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.out, "IsChecking=0\nIsAllChecking=0\nUpdateItemCount=1\nDisplayStatus=1\n");
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    EXPECT_TRUE(fs::is_directory(program.TmpFolder()));
    // A client within the linger finds the same process.
    EXPECT_TRUE(StaysFalse([&] { return !ProcessAlive(*server); }, 500ms));
    ASSERT_EQ(Oskelctl({QStringLiteral("status")}).exitCode, 0);
    // The second command was answered by the process that the first one started, although no
    // client held it in between.
    EXPECT_EQ(CheckerServerPid(), server);

    ASSERT_TRUE(ServerEnds(*server, 20s));
    EXPECT_NE(ReadFile(program.SettingsFile()).find("[Oskel]"), std::string::npos);
    EXPECT_FALSE(fs::exists(program.TmpFolder()));
}

TEST_F(ProcessServingTest, AClientKilledWithSigkillReleasesItsLock) {
    RunningProgram client(program.Oskelctl(), {QStringLiteral("check-all"),
                                               QStringLiteral("--wait"), QStringLiteral("60")});
    // A connection waiting at the silent page proves that the server has begun the check, so the
    // client is connected and stays busy.
    ASSERT_TRUE(WaitUntil([&] { return silent.hasPendingConnections(); }, 20s))
        << "the all-check never reached the item's server";
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    // Longer than the linger: the client's lock holds it.
    EXPECT_TRUE(StaysFalse([&] { return !ProcessAlive(*server); }, 2s));
    EXPECT_TRUE(ProcessAlive(*server));

    // Read before the kill, because the save to be detected happens when the server ends.
    const std::string before = ReadFile(program.DataFile());
    // A killed process cannot release its references itself, so the server has to drop the lock on
    // its own when the client vanishes.
    client.Kill();
    ASSERT_TRUE(ServerEnds(*server, 20s));
    // The all-check changed the items: they were saved at the end.
    EXPECT_NE(ReadFile(program.DataFile()), before);
    EXPECT_NE(ReadFile(program.DataFile()).find("127.0.0.1"), std::string::npos);
    EXPECT_NE(ReadFile(program.SettingsFile()).find("[Oskel]"), std::string::npos);
}

TEST_F(ProcessServingTest, ItemsAndCollectionsMadeForAClientHoldTheServer) {
    // This test creates no checker at all. The item and the collection are the only objects of
    // this client that can hold the server.
    ComPtr<IUpdateItem> item;
    ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateItem, com::CLSCTX_LOCAL_SERVER, &item), com::S_OK);
    ComPtr<IUpdateItemCollection> collection;
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_UpdateItemCollection, com::CLSCTX_LOCAL_SERVER, &collection),
        com::S_OK);
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    ASSERT_EQ(item->put_Name(com::Bstr(u"日記")), com::S_OK);
    // Both objects live in the server, and the item is passed to the collection through its proxy
    // here.
    ASSERT_EQ(collection->Add(item.Get()), com::S_OK);
    std::int32_t count = 0;
    ASSERT_EQ(collection->get_Count(&count), com::S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<IUpdateItem> first;
    ASSERT_EQ(collection->get_Item(0, &first), com::S_OK);
    com::Bstr name;
    ASSERT_EQ(first->get_Name(&name), com::S_OK);
    // The name comes back through a second reference, which shows that the collection holds the
    // item and that the Japanese text survives both crossings.
    EXPECT_EQ(name.Value(), u"日記");

    // Both item references go, so the collection is the last object this client holds.
    first = nullptr;
    item = nullptr;
    // Past the linger: the collection holds the server.
    EXPECT_TRUE(StaysFalse([&] { return !ProcessAlive(*server); }, 2500ms));
    EXPECT_TRUE(ProcessAlive(*server));
    // Giving up the last object starts the linger of 1.5 s, after which the server ends.
    collection = nullptr;
    EXPECT_TRUE(ServerEnds(*server, 20s));
}

TEST_F(ProcessServingTest, EndSessionSavesAndRemovesTmpWhileTheServerKeepsRunning) {
    SetProgramEnvironment({{"KAVO_OSKEL_LINGER_MS", "300000"}});
    ASSERT_EQ(Oskelctl({QStringLiteral("status")}).exitCode, 0);
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    // Kept for comparison: the file must differ once the session end has saved the items.
    const std::string before = ReadFile(program.DataFile());
    // The server holds its settings in memory: the file loses them until the server saves.
    fs::copy_file(program.folder() / "Default" / "Tovel.ini", program.SettingsFile(),
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(fs::is_directory(program.TmpFolder()));
    // The all-check marks the items changed; stop it so that nothing runs on.
    RunningProgram checkAll(program.Oskelctl(), {QStringLiteral("check-all"),
                                                 QStringLiteral("--wait"), QStringLiteral("1")});
    // Only the end of the command matters, not its exit code: the page does not answer, so the
    // one-second wait runs out first.
    ASSERT_TRUE(checkAll.WaitForEnd(20s));
    ASSERT_EQ(Oskelctl({QStringLiteral("stop")}).exitCode, 0);

    ProgramResult end = Oskelctl({QStringLiteral("end-session")});
    EXPECT_EQ(end.exitCode, 0) << end.err;
    // The data is on disk when the call has returned.
    EXPECT_NE(ReadFile(program.SettingsFile()).find("[Oskel]"), std::string::npos);
    // The settings and the items are saved separately, so both files are checked.
    EXPECT_NE(ReadFile(program.DataFile()), before);
    EXPECT_NE(ReadFile(program.DataFile()).find("127.0.0.1"), std::string::npos);
    EXPECT_FALSE(fs::exists(program.TmpFolder()));
    EXPECT_TRUE(StaysFalse([&] { return !ProcessAlive(*server); }, 300ms));
    EXPECT_TRUE(ProcessAlive(*server));
    // The session may end while clients remain, so the server saves but stays reachable under the
    // same process id.
    EXPECT_EQ(CheckerServerPid(), server);
}

TEST_F(ProcessServingTest, SigtermSavesBeforeTheProcessEnds) {
    SetProgramEnvironment({{"KAVO_OSKEL_LINGER_MS", "300000"}});
    RunningProgram checkAll(program.Oskelctl(), {QStringLiteral("check-all"),
                                                 QStringLiteral("--wait"), QStringLiteral("1")});
    ASSERT_TRUE(checkAll.WaitForEnd(20s));
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    // Taken after the all-check: the changed items are still only in the server's memory, so a
    // difference later comes from the save at SIGTERM.
    const std::string before = ReadFile(program.DataFile());
    ASSERT_EQ(kill(static_cast<pid_t>(*server), SIGTERM), 0);
    // The linger is five minutes here, so an end within 20 s is the signal's doing.
    ASSERT_TRUE(ServerEnds(*server, 20s));
    EXPECT_NE(ReadFile(program.SettingsFile()).find("[Oskel]"), std::string::npos);
    EXPECT_NE(ReadFile(program.DataFile()), before);
    EXPECT_NE(ReadFile(program.DataFile()).find("127.0.0.1"), std::string::npos);
    EXPECT_FALSE(fs::exists(program.TmpFolder()));
}

TEST_F(ProcessServingTest, ASecondEmbeddingStartedByHandDoesNotServe) {
    SetProgramEnvironment({{"KAVO_OSKEL_LINGER_MS", "300000"}});
    ASSERT_EQ(Oskelctl({QStringLiteral("status")}).exitCode, 0);
    const std::optional<qint64> server = CheckerServerPid();
    ASSERT_TRUE(server);
    // The unchanged time shows that the second process did not even rewrite the file with the same
    // content.
    const fs::file_time_type settingsTime = fs::last_write_time(program.SettingsFile());

    // Started directly rather than by activation, so it meets a checker that is already being
    // served and must leave by itself.
    ProgramResult second = RunProgram(program.Oskel(), {QStringLiteral("-Embedding")}, 20s);
    ASSERT_TRUE(second.finished) << "the second process went on serving";
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(CheckerServerPid(), server);
    EXPECT_TRUE(ProcessAlive(*server));
    EXPECT_EQ(fs::last_write_time(program.SettingsFile()), settingsTime);
    // The folder belongs to the first server, so the second one must not clear it on its way out.
    EXPECT_TRUE(fs::is_directory(program.TmpFolder()));
    // The first server still answers after the second has come and gone.
    EXPECT_EQ(Oskelctl({QStringLiteral("status")}).exitCode, 0);
}

}  // namespace
}  // namespace kavo::test
