// Events to sinks in other processes, on a private session bus this program starts:
//  1. events per second reaching 9 answering sinks while a 10th sink is stopped (a hung client),
//     posted through the sinks' queues, beside the same events delivered by calls that wait for
//     each sink in turn (with the stopped sink left out, which would hold them for ever);
//  2. the round trip of `oskelctl status` (a process start and one call to Oskel), first with
//     nothing pending, then while 1,000 events wait for a stopped sink of Oskel's, each beside
//     `dbus-send` asking the bus daemon for its id (a process start and one bus round trip).
//     Aim: under 20 ms.
// Runs A B A B ..., prints min and median. The program roles: (none) drives, "sink CLSID IID"
// is one sink process.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "bench/BenchTable.h"
#include "interfaces/IUpdateChecker.h"
#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/FunctionEventSink.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/LocalServer.h"
#include "platform/registry/Registry.h"

using namespace kavo;
namespace fs = std::filesystem;

namespace {

constexpr com::CLSID CLSID_EventSource = com::MakeGuid("{6A0E4B17-93C2-4D5F-8E71-2B9C0F4D6A35}");
constexpr com::GUID DIID_SourceEvents = com::MakeGuid("{C1F57A20-4E8B-4B39-A6D2-95E3107C48BF}");
constexpr com::DISPID kOnEvent = 1;  // (id): id -1 ends a run, the sink then calls Done
constexpr com::DISPID kDone = 2;
constexpr int kLiveSinks = 9;
constexpr int kEventsPerRun = 1000;
constexpr int kRuns = 5;

// Set back to 0 before each timed half of a run and raised by every Done call. Reaching kLiveSinks
// means that the live sinks have all answered the closing event.
int g_done = 0;

class EventSource final
    : public com::DispatchObject<EventSource, com::IDispatch, com::IConnectionPointContainer> {
  public:
    static const com::DispatchTable<EventSource>& DispatchMembers() {
        using T = com::DispatchTable<EventSource>;
        // Built on the first call and then shared by all objects of the class, so the handler gets
        // the object as a parameter. This one needs no object, as the count is global.
        static const T table{T::Custom(u"Done", kDone, T::Kind::Method,
                                       [](EventSource&, const std::vector<const com::Variant*>&,
                                          com::Variant*, std::uint32_t*) {
                                           ++g_done;
                                           return com::S_OK;
                                       })};
        return table;
    }
    com::HRESULT FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** p) override {
        return events.FindIn(iid, p);
    }
    com::DispatchConnectionPoint events{*this, DIID_SourceEvents};

  private:
    // The destructor is private, so outside code cannot delete the object directly. The
    // connections are dropped here while the connection point still exists, since members are
    // destroyed after this body.
    ~EventSource() override { events.UnadviseAll(); }
};

// Checks the condition before the clock, so something already true returns at once, whatever the
// limit. Events are served between checks, and this is when calls arriving from other processes
// get handled; a plain sleep would hold them up.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Both lists need at least one value. For a unit such as "ev/s" the minimum is the slowest run,
// while for "ms" it is the fastest.
void Rows(const std::string& what, std::vector<double> ours, const std::string& reference,
          std::vector<double> theirs, const std::string& unit) {
    bench::PrintRow(what + " (median)", Median(ours), reference, Median(theirs), unit);
    bench::PrintRow(what + " (min)", *std::min_element(ours.begin(), ours.end()), reference,
                    *std::min_element(theirs.begin(), theirs.end()), unit);
}

// One sink process: activates the class, advises a sink on the event interface and answers
// OnEvent(-1) with Done. Serves until its input closes.
int RunSink(const com::CLSID& clsid, const com::GUID& events) {
    combus::InstallLocalServerActivator({});
    com::ComPtr<com::IDispatch> source;
    // The exit codes tell the two failures apart: 4 when the source cannot be activated, 5 when
    // the sink cannot be connected to it.
    if (com::FAILED(com::CoCreateInstance(clsid, com::CLSCTX_LOCAL_SERVER, &source))) {
        return 4;
    }
    auto sink = com::MakeComObject<com::FunctionEventSink>(
        events, [&source](com::DISPID id, const std::vector<com::Variant*>& args) {
            // Ordinary events return without doing anything, so the figures show the cost of
            // delivery and not of work in the sink. Only the closing event calls back.
            if (id == kOnEvent && !args.empty() && args[0]->IntValue() == -1) {
                if (com::FAILED(com::CallMethod(source.Get(), kDone))) {
                    std::fprintf(stderr, "sink: Done did not reach the source\n");
                }
            }
        });
    com::ComPtr<com::IConnectionPoint> point;
    std::uint32_t cookie = 0;
    auto container = source.As<com::IConnectionPointContainer>();
    if (!container || com::FAILED(container->FindConnectionPoint(events, &point)) ||
        com::FAILED(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie))) {
        return 5;
    }
    // StartSink waits for this first output, so it is printed only after Advise has succeeded.
    // Without the flush the line would stay in the buffer, since the output is a pipe.
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
        char buffer[64];
        // What is read is thrown away; only the end of input or an error matters. The pipe closes
        // when the parent ends, so a sink does not outlive the program that started it.
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

// Starts this same program in its sink role. It returns at the first output or after ten seconds,
// whichever comes first, so a returned process is no proof of a connected sink.
std::unique_ptr<QProcess> StartSink(const com::CLSID& clsid, const com::GUID& events) {
    auto sink = std::make_unique<QProcess>();
    sink->start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("sink"), QString::fromStdString(com::GuidToString(clsid)),
                 QString::fromStdString(com::GuidToString(events))});
    sink->waitForReadyRead(10000);
    return sink;
}

void RegisterServer(const com::CLSID& clsid, const std::string& command) {
    if (!registry::Key::Create(registry::Hive::ClassesRoot,
                               "CLSID\\" + com::GuidToString(clsid) + "\\LocalServer32")
             .SetString("", command)) {
        // Without the entry the activation below fails and the row says so.
        std::fprintf(stderr, "cannot register the event source in the registry\n");
    }
}

// This process is the server here: it publishes one event source, and ten child processes connect
// to it. Each run then delivers the same events twice, first posted with Fire and then by direct
// calls, and both ways are timed until the live sinks have reported the end.
void EventsToTenSinks() {
    com::ModuleCount module;
    auto source = com::MakeComObject<EventSource>();
    com::ComPtr<com::IUnknown> shared = source.As<com::IUnknown>();
    // Every activation gets the same object, so all the sinks connect to the one source whose
    // events are fired below.
    auto factory = com::MakeComObject<com::ClassFactory>(module, [shared] { return shared; });
    std::uint32_t cookie = 0;
    if (com::FAILED(com::CoRegisterClassObject(CLSID_EventSource, factory.Get(),
                                               com::CLSCTX_LOCAL_SERVER, com::REGCLS_MULTIPLEUSE,
                                               &cookie))) {
        std::printf("cannot register the event source\n");
        return;
    }
    combus::LocalServer server;
    if (com::FAILED(server.PublishRegisteredClasses())) {
        std::printf("cannot publish the event source\n");
        return;
    }
    // The class is already served from this process. Should the command be run all the same, it
    // fails at once and does not start a second source.
    RegisterServer(CLSID_EventSource, "/bin/false");
    std::vector<std::unique_ptr<QProcess>> sinks;
    // Runs up to and including kLiveSinks, which makes ten sinks: indexes 0 to 8 stay live and
    // index 9 is the one to be stopped.
    for (int i = 0; i <= kLiveSinks; ++i) {
        sinks.push_back(StartSink(CLSID_EventSource, DIID_SourceEvents));
        // Waiting for each connection before starting the next makes the sinks connect in the
        // order of the list; the direct calls below rely on the first nine being the live ones.
        // The wait also serves the events of this process.
        WaitUntil([&] { return source->events.SinkCount() == std::size_t(i + 1); }, 10000);
    }
    // The last one connected stops answering.
    ::kill(static_cast<pid_t>(sinks.back()->processId()), SIGSTOP);
    // Taken once before the timing, so that fetching the list is not part of the calls.
    const std::vector<com::ComPtr<com::IDispatch>> connected = source->events.Sinks();

    std::vector<double> posted, waited;
    int failedCalls = 0;
    for (int run = 0; run < kRuns; ++run) {
        g_done = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kEventsPerRun; ++i) {
            source->events.Fire(kOnEvent, {com::Variant(i)});
        }
        // Sent last, so that a sink reports Done only after the events queued before it.
        source->events.Fire(kOnEvent, {com::Variant(-1)});
        WaitUntil([] { return g_done >= kLiveSinks; }, 60000);
        // Counts the closing event too: 9 * 1001 = 9009 deliveries, which in 0.5 s make 18018
        // events per second.
        posted.push_back(kLiveSinks * (kEventsPerRun + 1) / (timer.nsecsElapsed() / 1e9));

        g_done = 0;
        timer.restart();
        // One step more than kEventsPerRun, the last one carrying -1, so both ways deliver the
        // same 1,001 events.
        for (int i = 0; i <= kEventsPerRun; ++i) {
            const com::DispParams params =
                com::DispParams::Positional({com::Variant(i == kEventsPerRun ? -1 : i)});
            // Each call returns only when its sink has answered, so the time of one sink adds to
            // that of the next.
            for (int s = 0; s < kLiveSinks; ++s) {
                com::Variant ignored;
                if (com::FAILED(connected[s]->Invoke(kOnEvent, com::LOCALE_USER_DEFAULT,
                                                     com::DISPATCH_METHOD, params, &ignored,
                                                     nullptr, nullptr))) {
                    ++failedCalls;
                }
            }
        }
        // The calls have all returned by now, but the Done reports travel separately and may still
        // be on their way. Waiting for them ends this half at the same point as the posted one.
        WaitUntil([] { return g_done >= kLiveSinks; }, 60000);
        waited.push_back(kLiveSinks * (kEventsPerRun + 1) / (timer.nsecsElapsed() / 1e9));
    }
    // A failed call did less work than the others, so its run would look too fast; one is enough
    // to drop the rows.
    if (failedCalls == 0) {
        Rows("events/s to 9 sinks, a 10th stopped: posted", posted, "calls waiting per sink",
             waited, "ev/s");
    } else {
        std::printf("events/s to 9 sinks: %d waiting calls failed, row skipped\n", failedCalls);
    }
    ::kill(static_cast<pid_t>(sinks.back()->processId()), SIGCONT);
    for (auto& sink : sinks) {
        sink->kill();
        // Collects the ended process, so that no QProcess is destroyed while its program still
        // runs.
        sink->waitForFinished(5000);
    }
    IgnoreFailure(com::CoRevokeClassObject(cookie), "the bench is done with the source");
}

// Gives milliseconds, unlike the timers in bench, which give seconds. Starting the shell is
// included, and as both commands go through here it weighs on both alike.
double TimeOnce(const std::string& command) {
    QElapsedTimer timer;
    timer.start();
    const std::string quiet = "(" + command + ") >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0) {
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Works on a copy of the program in the temporary folder, so its data can be replaced and the
// build folder stays as it was. Oskel is registered from that copy and kept in use by one client,
// and the status command is timed against it without and with events waiting.
void StatusWithPendingEvents(const fs::path& work) {
    const fs::path built = KAVO_BENCH_PROGRAM_DIR;
    const fs::path program = work / "program";
    fs::create_directories(program);
    for (const char* name : {"Oskel", "oskelctl", "Oskel.tlb", "root.xml"}) {
        fs::copy(built / name, program / name);
    }
    // Has to come before data.xml is replaced below, which writes into this folder.
    fs::copy(built / "Default", program / "Default", fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
        if (entry.path().extension() == ".so") {
            fs::copy(entry.path(), program / entry.path().filename());
        }
    }
    // No page to check: only the events matter here.
    fs::copy(built / "root.xml", program / "Default" / "data.xml",
             fs::copy_options::overwrite_existing);
    // Run only when all the files are in place, as the copied program is the one that registers
    // itself.
    if (std::system(((program / "Oskel").string() + " /RegServer").c_str()) != 0) {
        std::printf("Oskel could not register\n");
        return;
    }
    combus::InstallLocalServerActivator({});
    RegisterOskelProxies();
    // Held until the end of the function: it is the object that sends the events, and it keeps a
    // client connected to Oskel while the separate status commands come and go.
    com::ComPtr<IUpdateChecker> checker;
    if (com::FAILED(
            com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_LOCAL_SERVER, &checker))) {
        std::printf("Oskel did not start\n");
        return;
    }
    const std::string status = (program / "oskelctl").string() + " status";
    const std::string reference =
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.GetId";
    std::vector<double> idle, idleReference;
    for (int run = 0; run < kRuns; ++run) {
        // The two commands take turns, so a change in the machine's load falls on both.
        idle.push_back(TimeOnce(status));
        idleReference.push_back(TimeOnce(reference));
    }
    Rows("oskelctl status, no event pending", idle, "dbus-send GetId", idleReference, "ms");

    // Returns once the sink has reported that it is connected, so the stop that follows meets a
    // sink that Oskel already knows. A sink stopped earlier would never have connected, and no
    // event would wait for it.
    std::unique_ptr<QProcess> silent = StartSink(CLSID_UpdateChecker, _IUpdateCheckerEvents::iid);
    ::kill(static_cast<pid_t>(silent->processId()), SIGSTOP);
    std::vector<double> ours, theirs;
    int unsent = 0;
    for (int run = 0; run < kRuns; ++run) {
        // 1,000 events wait for the stopped sink (well within its silence limit).
        for (int i = 0; i < 1000 / kRuns; ++i) {
            if (com::FAILED(checker->SendKavoEvent(100, i))) {
                ++unsent;
            }
        }
        ours.push_back(TimeOnce(status));
        theirs.push_back(TimeOnce(reference));
    }
    // An event that was not sent means fewer are waiting than the row claims, so the row is
    // skipped.
    if (unsent == 0) {
        Rows("oskelctl status, 1,000 events pending (aim < 20)", ours, "dbus-send GetId", theirs,
             "ms");
    } else {
        std::printf("oskelctl status, events pending: %d events not sent, row skipped\n", unsent);
    }
    // The kill signal ends a stopped process too, so it need not be continued first.
    silent->kill();
    silent->waitForFinished(5000);
    checker = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before anything else, because a sink must not make a folder or a bus of its own. It
    // inherits the environment of the driving process, and with it the address of the private bus.
    if (argc >= 4 && std::string(argv[1]) == "sink") {
        QCoreApplication app(argc, argv);
        return RunSink(com::GuidFromString(std::string_view(argv[2])).value_or(com::GUID_NULL),
                       com::GuidFromString(std::string_view(argv[3])).value_or(com::GUID_NULL));
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kavo-bench-bus-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        return 1;
    }
    // The variables below are set before any process is started, because children get a copy of
    // the environment as it is at their start.
    const fs::path work(dir);
    ::setenv("KAVO_PLATFORM_DIR", (work / "platform").c_str(), 1);
    ::setenv("KAVO_OSKEL_LINGER_MS", "0", 1);
    ::setenv("KAVO_OSKEL_END_WAIT_MS", "0", 1);
    QProcess daemon;
    // With --nofork the daemon stays a direct child, so the kill at the end reaches it. It writes
    // its address to descriptor 1, which is read back below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    // Blocks without an event loop, which matters as there is no application object yet.
    daemon.waitForReadyRead(10000);
    const QByteArray address = daemon.readAllStandardOutput().trimmed();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    {
        // Made only after the bus address is set, so that connections go to the private bus. The
        // block around it destroys the application before the daemon is killed.
        QCoreApplication app(argc, argv);
        EventsToTenSinks();
        StatusWithPendingEvents(work);
    }
    daemon.kill();
    daemon.waitForFinished(5000);
    // Comes last, when the daemon has been stopped and the sinks have been ended.
    fs::remove_all(work);
    return 0;
}
