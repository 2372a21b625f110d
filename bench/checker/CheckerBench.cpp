// The check engine's one-second tick over 10,000 watched pages (the tick's own work, in this
// process), and how many checks a second the engine gets through with a 1 ms tick beside curl
// with the same five-way concurrency against the same local server (a plain one in a child
// process). That row sits near the pace the tick allows (five starts per tick, 5,000 a second),
// not at what a check costs: the CPU per check is measured in the real Oskel by bench_oskel.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchTable.h"
#include "bench/fetch/PageServer.h"
#include "server/engine/CheckEngine.h"

using namespace kavo;
using namespace kavo::engine;

namespace {

constexpr int kItems = 10000;
constexpr int kTicks = 1000;
constexpr int kChecks = 2000;
const CalendarTime kNow{2026, 12, 22, 12, 0, 0};

struct NoSink final : EventSink {
    void OnLevelUpdate(std::int32_t) override {}
    void OnAllCheckDone(std::int32_t) override { done = true; }
    bool done = false;
};

CheckEngineOptions Options(std::chrono::milliseconds tick, bool online) {
    CheckEngineOptions options;
    options.tickInterval = tick;
    options.clock = [] { return kNow; };
    options.connected = [online] { return online; };
    return options;
}

// Every item checked a minute ago, interval 120: the tick looks at five and starts none.
void FillNotDue(ItemList& items) {
    for (int i = 0; i < kItems; ++i) {
        TargetItemRef t = MakeTargetItem();
        t->name = "item" + std::to_string(i);
        t->targetUrl = "http://www" + std::to_string(i % 97) + ".example.jp/" + std::to_string(i);
        t->status = ItemStatus::NotUpdated;
        t->lastCheck = *AddSeconds(kNow, -60);
        items.Append(t);
    }
}

double SecondsPerTick(CheckEngine& engine) {
    return bench::TimeIt([&] {
               for (int i = 0; i < kTicks; ++i) {
                   engine.Tick();
               }
           }) /
           kTicks;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    {
        ItemList items;
        FillNotDue(items);
        CheckEngine engine(items, Options(std::chrono::hours(1), true));
        engine.Start(false);
        bench::PrintFigure("tick, 10,000 items, none due", SecondsPerTick(engine) * 1e6, "us",
                           "well under 1000 us");
    }
    {
        // An all-check run that waits for one last item: every tick also looks through the list.
        ItemList items;
        FillNotDue(items);
        CheckEngine engine(items, Options(std::chrono::hours(1), true));
        engine.Start(true);
        for (const TargetItemRef& t : items) {
            t->status = ItemStatus::NotUpdated;
        }
        items[items.size() - 1]->status = ItemStatus::Checking;
        bench::PrintFigure("tick, 10,000 items, all-check run open", SecondsPerTick(engine) * 1e6,
                           "us", "well under 1000 us");
    }
    {
        ItemList items;
        FillNotDue(items);
        CheckEngine engine(items, Options(std::chrono::hours(1), false));
        engine.Start(true);  // offline: each tick marks five items Cancelled
        bench::PrintFigure("tick, 10,000 items, offline all-check", SecondsPerTick(engine) * 1e6,
                           "us", "well under 1000 us");
    }

    // Checks a second against one local server in a child process.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / "kavo-bench-checker";
    std::filesystem::create_directories(root);
    std::uint16_t port = 0;
    pid_t server = -1;
    try {
        server = bench::StartPageServer("<html><body>hello, watched page</body></html>\n", port);
    } catch (const std::exception& error) {
        std::printf("%s; no checks-per-second figures\n", error.what());
        return 0;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/page.html?i=";

    double ours = 0;
    {
        ItemList items;
        for (int i = 0; i < kChecks; ++i) {
            TargetItemRef t = MakeTargetItem();
            t->name = "c" + std::to_string(i);
            t->targetUrl = base + std::to_string(i);
            t->checkState.checkMethods = kCheckContentLength | kCheckDigest;
            items.Append(t);
        }
        NoSink sink;
        CheckEngine engine(items, Options(std::chrono::milliseconds(1), true));
        engine.SetEventSink(&sink);
        QElapsedTimer timer;
        timer.start();
        engine.Start(true);
        while (!sink.done && timer.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        int updated = 0;
        for (const TargetItemRef& t : items) {
            updated += t->status == ItemStatus::Updated;
        }
        if (updated != kChecks) {
            std::printf("only %d of %d checks found the page\n", updated, kChecks);
        }
        ours = kChecks / seconds;
    }

    const std::filesystem::path config = root / "urls.txt";
    {
        std::ofstream out(config);
        for (int i = 0; i < kChecks; ++i) {
            out << "url = \"" << base << i << "\"\n";
        }
    }
    const double curlSeconds = bench::TimeCommand(
        "curl -s -0 --max-time 10 --parallel "
        "--parallel-max 5 -K " +
            config.string() + " > /dev/null",
        3);
    const double theirs = curlSeconds > 0 ? kChecks / curlSeconds : 0;
    bench::PrintRow("checks/s, 2,000 items, 1 ms tick (pace-bound, see note)", ours,
                    "curl -0 --parallel-max 5", theirs, "checks/s");
    bench::PrintFigure("checks/s ceiling at the 1 s tick", 5, "checks/s", "5 (five slots)");

    bench::StopPageServer(server);
    std::filesystem::remove_all(root);
    return 0;
}
