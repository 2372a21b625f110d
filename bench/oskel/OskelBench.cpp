// The real Oskel at 1,000 to 50,000 watched pages, each row against the program as users run it:
//  - memory of the Oskel process after it loaded data.xml (idle and peak), and with its settings
//    window open, beside xmllint's peak on the same file;
//  - loading data.xml, ours and xmllint --noout each as a whole process, interleaved;
//  - `oskelctl items` against the running Oskel;
//  - the CPU of a real check-all of N local 50 KB pages in the Oskel process (engine, tick,
//    connected-state test, connections, detection) beside curl's CPU for the same N requests,
//    interleaved round by round.
// `bench_oskel CORPUS [rows]` (rows: any of memory, load, items, cpu; default all).
// `bench_oskel --load FILE` only loads FILE as Oskel does and ends (timed as a process).
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/fetch/PageServer.h"
#include "bench/oskel/OskelRun.h"
#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/com/PlainDispatch.h"
#include "platform/combus/ComBus.h"
#include "platform/regexp/RegExp.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/Digest.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateDetection.h"

using namespace kavo;

namespace {

// Canonical path of the running bench, set at the start of a normal run in main. LoadRows starts
// it again with --load, so our side is timed as a whole process like xmllint.
std::string Self;

// A file that cannot be opened gives an empty string, not an error; CpuRows takes that as "no
// page" and leaves out its rows.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whole thousands by integer division: 50000 gives "50k", and 1500 would give "1k", so row sizes
// should be multiples of 1000.
std::string Thousands(int n) {
    return n >= 1000 ? std::to_string(n / 1000) + "k" : std::to_string(n);
}

// Peak resident MB of one run of a command (its own process tree's largest member).
double CommandPeakMegabytes(const std::string& command) {
    // Fork and wait4 are used because wait4 reports the usage of just this child. The process-wide
    // figure for children keeps the largest peak of all of them, so one big earlier command would
    // hide a smaller later one.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    // A signal or a non-zero exit also gives -1, including the 127 of a command the shell cannot
    // find. Otherwise the peak of a run that did no work would stand in the table as a
    // measurement.
    if (::wait4(child, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    // Linux gives ru_maxrss in units of 1024 bytes, while the table uses MB of 10^6 bytes: 40000
    // becomes 40.96.
    return static_cast<double>(ru.ru_maxrss) * 1024.0 / 1e6;
}

// The all-check completion event, OnKavoEvent(1, count).
class DoneSink final : public com::PlainDispatch<com::IDispatch> {
  public:
    com::HRESULT Invoke(com::DISPID dispid, com::LCID, std::uint16_t, const com::DispParams& params,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        // Dispatch arguments arrive last first, so args[1] is the event's first parameter and
        // args[0] the count. Any other event is answered with S_OK and not counted.
        if (dispid == dispid::UpdateCheckerEvents::OnKavoEvent && params.args.size() == 2 &&
            params.args[1].IntValue() == 1) {
            ++done;
        }
        return com::S_OK;
    }
    // A running count that is not reset. CpuRows notes its value before each check-all and waits
    // for it to grow, so one sink serves every round.
    int done = 0;

  protected:
    // The event interface has no methods of its own here; a request for it gets the IDispatch
    // part, whose Invoke receives the events. Any other id is refused with null.
    void* QueryExtraInterface(const com::GUID& iid) override {
        return iid == _IUpdateCheckerEvents::iid ? static_cast<com::IDispatch*>(this) : nullptr;
    }

  private:
    // Private, so that a DoneSink cannot live on the stack or be deleted directly; its references
    // decide when it goes.
    ~DoneSink() override = default;
};

std::string Target(int i) {
    // Spreads the pages over 97 hosts, while the number in the path keeps every address different:
    // i = 100 gives host www3 and page 100.html.
    return "http://www" + std::to_string(i % 97) + ".example.jp/~user/diary/" + std::to_string(i) +
           ".html";
}

// Resident MB of the process's anonymous memory (heap and the like) and of mapped files.
std::pair<double, double> AnonymousAndFileMegabytes(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // A field that is not found stays 0, so a process that has gone reads as {0, 0}.
    double anon = 0, file = 0;
    while (std::getline(in, line)) {
        if (line.rfind("RssAnon:", 0) == 0) {
            // Both keys are 8 characters long with their colon, hence the + 8 here and below. atof
            // skips the blanks before the number and stops at the unit.
            anon = std::atof(line.c_str() + 8) * 1024 / 1e6;
        } else if (line.rfind("RssFile:", 0) == 0) {
            file = std::atof(line.c_str() + 8) * 1024 / 1e6;
        }
    }
    return {anon, file};
}

// Resident kB of each mapped file of the process.
std::map<std::string, double> MappedFiles(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, double> files;
    std::string line, current;
    while (std::getline(in, line)) {
        // A mapping in smaps starts with a line such as "7f10-7f20 r-xp ...", followed by its
        // attributes. A hex first character is not enough to tell them apart, since
        // "AnonHugePages:" starts with one too; the dash before the first blank settles it.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            // A mapping without a path, such as the heap, clears the current name. Its Rss line is
            // then passed over instead of being added to the file before it.
            const std::size_t slash = line.find('/');
            current = slash == std::string::npos ? std::string() : line.substr(slash);
        } else if (!current.empty() && line.rfind("Rss:", 0) == 0) {
            // A library is usually mapped in several pieces with different rights, so the pieces
            // are summed under the one path.
            files[current] += std::atof(line.c_str() + 4);
        }
    }
    return files;
}

// Opens the real server's settings window over its loaded list and prints what it adds.
void WindowRow(bench::OskelRun& oskel, const std::string& list) {
    // The three readings before the window opens are the base for the differences printed below,
    // so they must come before ShowSettingDlg.
    const double before = oskel.ResidentMegabytes();
    const auto [anonBefore, fileBefore] = AnonymousAndFileMegabytes(oskel.pid());
    const std::map<std::string, double> filesBefore = MappedFiles(oskel.pid());
    std::int32_t shown = 0;
    // The call's success does not yet mean that the window is there, so the checker is asked until
    // it says so, for at most 10 s. If it never does, no row is printed, as the differences would
    // describe no window.
    if (com::FAILED(oskel.checker()->ShowSettingDlg()) ||
        !bench::ServeUntil(
            [&] { return com::SUCCEEDED(oskel.checker()->get_IsShowSettingWnd(&shown)) && shown; },
            10)) {
        std::printf("Oskel, %s: the settings window did not open, rows skipped\n", list.c_str());
        return;
    }
    // The window goes on filling after it is shown, so the size is read until two readings 200 ms
    // apart agree. With 41.2, 47.9, 47.9 the second turn ends the wait. After 10 s the last
    // reading is used all the same, with a note.
    double last = -1;
    double now = oskel.ResidentMegabytes();
    if (!bench::ServeUntil(
            [&] {
                usleep(200000);
                last = now;
                now = oskel.ResidentMegabytes();
                return now == last;
            },
            10)) {
        std::printf("(Oskel, %s: the resident size still changed after 10 s)\n", list.c_str());
    }
    const auto [anon, file] = AnonymousAndFileMegabytes(oskel.pid());
    bench::PrintRow("Oskel resident, " + list + ", settings window open", now,
                    "the same Oskel before", before, "MB");
    bench::PrintFigure("  of what the window adds: heap and other anonymous memory",
                       anon - anonBefore, "MB", "");
    bench::PrintFigure("  of what the window adds: mapped files (libraries, fonts)",
                       file - fileBefore, "MB", "");
    std::vector<std::pair<double, std::string>> grown;
    for (const auto& [path, kb] : MappedFiles(oskel.pid())) {
        const auto old = filesBefore.find(path);
        // A file that was not mapped before counts with its whole size. The growth stands first in
        // the pair because the sort below orders by it.
        grown.emplace_back(kb - (old == filesBefore.end() ? 0 : old->second), path);
    }
    // Sorting through reverse iterators puts the largest growth first, and the loop then prints at
    // most four files.
    std::sort(grown.rbegin(), grown.rend());
    for (std::size_t i = 0; i < grown.size() && i < 4; ++i) {
        bench::PrintFigure("    " + std::filesystem::path(grown[i].second).filename().string(),
                           grown[i].first / 1000, "MB", "mapped");
    }
}

// Each size gets its own Oskel, because a process's peak never falls and would carry over to a
// smaller list. The empty list must come first: it sets the base that the per-item figure at
// 50,000 subtracts. A start that fails ends the remaining sizes too.
void MemoryRows(test::ProgramCopy& program) {
    const std::filesystem::path templ = program.folder() / "root.xml";
    double base = 0;
    for (int n : {0, 1000, 10000, 50000}) {
        const std::string data = bench::MakeDataFile(templ, n, Target);
        // Lives for one turn of the loop; its destructor ends the process before the next size
        // starts. It also writes the data to the program copy's data file, the one xmllint reads
        // below.
        bench::OskelRun oskel(program, data);
        if (!oskel.ok()) {
            std::printf("Oskel did not start over %d items\n", n);
            return;
        }
        std::int32_t checking = 0;
        // Once this is answered the data file is loaded.
        if (com::FAILED(oskel.checker()->get_IsChecking(&checking))) {
            std::printf("Oskel over %d items did not answer, rows skipped\n", n);
            return;
        }
        const double rss = oskel.ResidentMegabytes();
        // Read before the save and the settings window further down, since either could raise the
        // peak and it would no longer be that of loading.
        const double peak = oskel.PeakMegabytes();
        const std::string size = " (" + std::to_string(data.size() / 1000000) + " MB file)";
        if (n == 0) {
            base = rss;
            bench::PrintFigure("Oskel resident, empty list, idle", rss, "MB", "the base");
            WindowRow(oskel, "empty list");
            continue;
        }
        const double lint =
            CommandPeakMegabytes("xmllint --noout '" + program.DataFile().string() + "'");
        bench::PrintFigure("Oskel resident after loading " + Thousands(n) + " items, idle" + size,
                           rss, "MB", n == 10000 ? "aim <= 40 MB" : "");
        bench::PrintRow("Oskel peak resident while loading " + Thousands(n) + " items", peak,
                        "xmllint --noout, peak", lint, "MB");
        if (n == 10000) {
            bench::PrintFigure("  peak aim at 10k", 60, "MB", peak <= 60 ? "met" : "NOT met");
        }
        if (n == 50000) {
            // With 35 MB resident over a base of 10 MB, the 25 MB left make 500 bytes for each of
            // 50,000 items, printed as 0.5 KB.
            bench::PrintFigure("Oskel resident per item beyond the base, 50k items",
                               (rss - base) * 1e6 / n / 1000, "KB", "aim <= 0.6 KB");
        }
        if (n == 10000) {
            // A save: the list marked changed (a full check started and stopped at once), then
            // the status file path asked for, which saves first.
            com::Bstr path;
            // The three calls must run in this order, and the first failure skips the rest. The
            // figures below are then left out, since they would show an Oskel that had not saved.
            if (com::FAILED(oskel.checker()->StartAllCheck()) ||
                com::FAILED(oskel.checker()->StopCheck()) ||
                com::FAILED(oskel.checker()->get_StatusFilePath(&path))) {
                std::printf("Oskel over 10k items: the save did not run, its rows skipped\n");
            } else {
                bench::PrintFigure("Oskel resident after saving 10k items",
                                   oskel.ResidentMegabytes(), "MB", "memory given back");
                // The kernel keeps this peak for the life of the process, so it is the higher of
                // loading and saving, not the save alone.
                bench::PrintFigure("Oskel peak resident with the save", oskel.PeakMegabytes(), "MB",
                                   "");
            }
            // Comes last because the window's own memory would otherwise be in the figures for the
            // save.
            WindowRow(oskel, "10k items");
        }
    }
}

void LoadRows(test::ProgramCopy& program) {
    const std::filesystem::path templ = program.folder() / "root.xml";
    for (int n : {10000, 50000}) {
        // The file lies in a temporary folder of its own and no Oskel runs here; both sides only
        // read it, and writing it is not timed.
        const std::filesystem::path file = test::MakeTempDir("load") / "data.xml";
        test::WriteFile(file, bench::MakeDataFile(templ, n, Target));
        // Our side is this program started again with --load, so both times include the start and
        // end of a process. Seven rounds are asked for, and the 1e3 below turns seconds into ms.
        const bench::Paired paired = bench::Interleave(
            [&] { return bench::CommandSeconds("'" + Self + "' --load '" + file.string() + "'"); },
            [&] { return bench::CommandSeconds("xmllint --noout '" + file.string() + "'"); }, 7);
        bench::PrintPaired("load data.xml, " + Thousands(n) + " items: both whole processes",
                           paired, "xmllint --noout", 1e3, "ms");
    }
}

void ItemsRows(test::ProgramCopy& program) {
    const std::filesystem::path templ = program.folder() / "root.xml";
    for (int n : {10000, 50000}) {
        bench::OskelRun oskel(program, bench::MakeDataFile(templ, n, Target));
        if (!oskel.ok()) {
            return;
        }
        std::vector<double> times;
        for (int i = 0; i < 6; ++i) {
            const double t = bench::CommandSeconds("'" + program.Oskelctl().string() + "' items");
            // Six runs are made and five kept. ok() says only that Oskel has started, so the first
            // run may still wait for the list to load, which is not what this row is about.
            if (i > 0) {
                times.push_back(t);
            }
        }
        const bench::Spread spread = bench::SpreadOf(times);
        bench::PrintFigure("oskelctl items, " + Thousands(n) + " items (whole process), median",
                           spread.median * 1e3, "ms", n == 10000 ? "aim < 500 ms" : "");
        bench::PrintFigure("  minimum", spread.min * 1e3, "ms", "");
    }
}

double ThreadCpuSeconds() {
    timespec ts{};
    // Counts only the calling thread and only while it runs, so waiting and other processes on the
    // CPU do not add to it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The CPUs this bench may use, in order.
std::vector<int> AllowedCpus() {
    // Asks for the bench's own mask instead of the machine's CPU count, since a container or
    // taskset may allow fewer. If the call fails the list is empty, and CpuRows then runs without
    // pinning.
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// Keeps every thread of process `pid` (or, for 0, the calling thread) on `cpu`.
bool PinTo(pid_t pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pid == 0) {
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }
    // sched_setaffinity moves a single thread, so every entry of the process's task folder is
    // moved in turn. Threads that are created later inherit the mask of the thread that creates
    // them.
    bool pinned = true;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        // The call stands before "&& pinned" so that it is still made for the other threads after
        // one has failed.
        pinned = sched_setaffinity(tid, sizeof set, &set) == 0 && pinned;
    }
    return pinned && !error;
}

void CpuRows(test::ProgramCopy& program, const std::string& corpus) {
    constexpr int kPages = 1000;
    const std::string page = ReadAll(corpus + "/page50k.html");
    if (page.empty()) {
        std::printf("no %s/page50k.html; no CPU rows\n", corpus.c_str());
        return;
    }
    std::uint16_t port = 0;
    const pid_t server = bench::StartPageServer(page, port);
    // The port is known only after StartPageServer has returned. Both sides add "?i=N" to this
    // address, which makes 1000 different addresses for one page.
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/page50k.html";
    // The digest method alone: every check reads the whole page, converts and digests it.
    bench::OskelRun oskel(program, bench::MakeDataFile(
                                       program.folder() / "root.xml", kPages,
                                       [&](int i) { return base + "?i=" + std::to_string(i); },
                                       engine::kCheckDigest));
    if (!oskel.ok()) {
        // The page server is a process of its own, so each return from here on has to stop it
        // first.
        bench::StopPageServer(server);
        return;
    }
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    auto sink = com::MakeComObject<DoneSink>();
    std::uint32_t cookie = 0;
    // The usual COM way to events: the checker gives its container, the container the point for
    // the event interface, and Advise ties the sink to it. The cookie is needed to undo that at
    // the end.
    if (com::FAILED(oskel.checker()->QueryInterface(&container)) ||
        com::FAILED(container->FindConnectionPoint(_IUpdateCheckerEvents::iid, &point)) ||
        com::FAILED(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie))) {
        std::printf("cannot follow the checker's events\n");
        bench::StopPageServer(server);
        return;
    }
    // Oskel and curl are measured on the same CPU, the page server on another, so that both
    // sides meet the same core and the same neighbours.
    const std::vector<int> cpus = AllowedCpus();
    int measuredCpu = -1;
    // Two CPUs are needed. With 0 to 3 allowed, Oskel and curl get 3 and the page server gets 2.
    // measuredCpu stays -1 unless both pinnings succeed, and the printed note and curlCpu go by
    // it.
    if (cpus.size() >= 2 && PinTo(static_cast<pid_t>(oskel.pid()), cpus.back()) &&
        PinTo(server, cpus[cpus.size() - 2])) {
        measuredCpu = cpus.back();
    }
    // The full set of allowed CPUs, kept so that curlCpu can undo its own pinning of the bench.
    cpu_set_t benchCpus;
    CPU_ZERO(&benchCpus);
    for (int cpu : cpus) {
        CPU_SET(cpu, &benchCpus);
    }
    int failures = 0;
    // One round of our side: a whole check-all, given as CPU seconds per page, or -1 if it cannot
    // start or does not end within 120 s. Events are served while waiting, as the end is known
    // only from the sink.
    const auto checkAll = [&]() -> double {
        const int before = sink->done;
        const double cpu = oskel.CpuSeconds();
        if (com::FAILED(oskel.checker()->StartAllCheck()) ||
            !bench::ServeUntil([&] { return sink->done > before; }, 120)) {
            return -1;
        }
        // Taken before the rows are fetched, so that the work Oskel does to list its items is not
        // charged to the checks.
        const double used = oskel.CpuSeconds() - cpu;
        com::ComPtr<IUpdateItemCollection> items;
        com::Bstr rows;
        if (com::SUCCEEDED(oskel.checker()->get_Items(&items)) &&
            com::SUCCEEDED(items->get_Rows(0, kPages, &rows))) {
            // Status 4 or 5 at the start of a row: a check that did not get the page.
            const std::string text = rows.ToUtf8();
            // Looks at the first character of each line. The break is needed because after the
            // last line find gives npos, and npos + 1 is 0, which would start the text again.
            // Failures add up over all rounds of both comparisons.
            for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
                failures += text[at] == '4' || text[at] == '5';
                if (text.find('\n', at) == std::string::npos) {
                    break;
                }
            }
        }
        return used / kPages;
    };
    const auto curlCpu = [&](const std::string& options) -> double {
        // std::system waits for the shell and curl, so their CPU is in the children's total when
        // it is read again. curl expands the range [1-1000] itself, so one process makes all the
        // requests and its start is spread over them.
        const double before = bench::ChildrenCpuSeconds();
        const std::string command = "curl -0 -s " + options + " -o /dev/null '" + base + "?i=[1-" +
                                    std::to_string(kPages) + "]' >/dev/null 2>&1";
        // curl inherits the bench's CPU for its run; the bench goes back to all of them after.
        const bool pinned = measuredCpu >= 0 && PinTo(0, measuredCpu);
        const int status = std::system(command.c_str());
        // Done before the status is looked at, so that the bench gets its CPUs back even when curl
        // has failed.
        if (pinned && sched_setaffinity(0, sizeof benchCpus, &benchCpus) != 0) {
            std::fprintf(stderr, "bench: cannot give the bench all its CPUs back\n");
        }
        if (status != 0) {
            return -1;
        }
        return (bench::ChildrenCpuSeconds() - before) / kPages;
    };
    // More rounds for the row the aims are read from: on a shared machine one round's ratio
    // moves by a third.
    const bench::Paired sequential = bench::Interleave(
        checkAll, [&] { return curlCpu(""); }, 11);
    // The same check-all against a curl with five transfers at a time, as many as Oskel has slots.
    const bench::Paired parallel = bench::Interleave(
        checkAll, [&] { return curlCpu("--parallel --parallel-max 5"); }, 7);

    // The final body step alone (conversion and digest of the same page), in CPU time, so that
    // the rest of a check can be set beside curl without it.
    regexp::RegExp regexp;
    engine::DetectionResponse response;
    std::vector<double> finals;
    for (int round = 0; round < 5; ++round) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < 200; ++i) {
            // A new state for every pass, so that nothing stored by one pass can change the work
            // of the next. Resetting the response and setting its body are inside the timed
            // stretch too.
            engine::CheckState state;
            state.checkMethods = engine::kCheckDigest;
            response.Reset(true, 1 << 20);
            response.body = page;
            IgnoreFailure(engine::FinalBodyStep(regexp, response, state),
                          "timed for its work; whether it finds a change does not matter here");
        }
        finals.push_back((ThreadCpuSeconds() - start) / 200);
    }
    // The median of five rounds of 200 passes each, so one disturbed round does not move the value
    // that is taken off every check below.
    const double finalStep = bench::SpreadOf(finals).median;
    // Its two parts: the digest of the page as it came, and the one pass that converts and
    // digests (what a check without a filter runs).
    const auto cpuPerCall = [](const std::function<void()>& call) {
        std::vector<double> rounds;
        for (int round = 0; round < 5; ++round) {
            const double start = ThreadCpuSeconds();
            for (int i = 0; i < 200; ++i) {
                call();
            }
            rounds.push_back((ThreadCpuSeconds() - start) / 200);
        }
        return bench::SpreadOf(rounds).median;
    };
    // The words are summed so that no call can be left out.
    std::uint32_t wordSum = 0;
    const double md5Alone = cpuPerCall([&] { wordSum += engine::Digest(page).words[0]; });
    const double onePass = cpuPerCall([&] { wordSum += engine::ShiftJisDigest(page).words[0]; });
    // Starts as a copy so that curl's side and the record of failed rounds stay; only our times
    // and the ratio are replaced.
    bench::Paired without = sequential;
    std::vector<double> rest, ratios;
    for (std::size_t i = 0; i < sequential.oursRounds.size() && i < sequential.theirsRounds.size();
         ++i) {
        // The step is taken off round by round, so that each ratio still compares two neighbouring
        // runs. A check of 300 us with a step of 120 us against curl's 200 us gives 180 us and a
        // ratio of 0.9 instead of 1.5.
        rest.push_back(sequential.oursRounds[i] - finalStep);
        ratios.push_back(rest.back() / sequential.theirsRounds[i]);
    }
    without.ours = bench::SpreadOf(rest);
    without.ratio = bench::SpreadOf(ratios);

    const std::string what = "CPU per check, check-all of " + Thousands(kPages) + " 50 KB pages";
    if (measuredCpu >= 0) {
        std::printf("(Oskel and curl on CPU %d, the page server on CPU %d)\n", measuredCpu,
                    cpus[cpus.size() - 2]);
    } else {
        std::printf("(Oskel, curl and the page server on any CPU: they could not be pinned)\n");
    }
    bench::PrintPaired(what + " (Oskel process)", sequential, "curl -0, sequential, per request",
                       1e6, "us");
    bench::PrintPaired(what + " (Oskel process)", parallel, "curl -0 --parallel-max 5", 1e6, "us");
    bench::PrintPaired("  the same less the final body step (its CPU measured apart)", without,
                       "curl -0, sequential, per request", 1e6, "us");
    bench::PrintFigure("  final body step alone (convert + MD5, CPU time)", finalStep * 1e6, "us",
                       "");
    bench::PrintFigure("    of it: the one pass that converts and digests", onePass * 1e6, "us",
                       "");
    bench::PrintFigure("    of that: MD5 of the page as it came", md5Alone * 1e6, "us",
                       wordSum == 0 ? "(digest sum 0)" : "");
    const auto aim = [](const char* what, const bench::Paired& paired, double limit) {
        // Failed rounds are looked at before the ratio, so that a comparison with missing rounds
        // cannot read as met. The limit is cut to three characters below: 1.5 prints as "1.5", not
        // "1.500000".
        const std::string verdict = !paired.measured || paired.oursFailures > 0 ? "not measured"
                                    : paired.ratio.median <= limit              ? "met"
                                                                                : "NOT met";
        bench::PrintFigure(std::string("  ") + what + ": median ratio to curl sequential",
                           paired.ratio.median, "",
                           "aim <= " + std::to_string(limit).substr(0, 3) + ": " + verdict);
    };
    aim("with the digest", sequential, 1.5);
    aim("without the digest", without, 1.0);
    bench::PrintFigure("  checks that did not get the page", failures, "", "0 expected");
    // 100 ticks a second with 5 slots each make the 500. The 1000 pages therefore need about 2 s
    // at least, far below the 120 s that checkAll allows.
    bench::PrintFigure("  (pace: 10 ms tick, 5 slots: at most 500 checks/s)", 500, "/s", "");
    // Has to happen while Oskel still runs: the OskelRun, declared before these interface
    // pointers, is destroyed after them and kills the process.
    IgnoreFailure(point->Unadvise(cookie), "the bench is done with the checker's events");
    bench::StopPageServer(server);
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before any of the set-up below, so that the timed process has no bus, Qt application
    // or program copy in its time. The exit code tells the parent whether the load worked.
    if (argc == 3 && std::string(argv[1]) == "--load") {
        ui::MessageBoxRecorder boxes;
        engine::TargetDataFile file(boxes, std::filesystem::path(argv[2]).parent_path() / "x");
        engine::ItemList list;
        const bool loaded = file.Load(argv[2], list);
        return loaded ? 0 : 1;
    }
    Self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string corpus = bench::CorpusDir(argc, argv);
    // The names are searched for in this one argument, so "memory,cpu" works as well as a quoted
    // "memory cpu"; further arguments are not read here.
    const std::string rows = argc > 2 ? argv[2] : "memory load items cpu";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("KAVO_PROGRAM_DIR", KAVO_BENCH_PROGRAM_DIR, 0);
    // The environment is settled before the application object and the bus are made, so that they
    // and the processes started from here see the same one.
    test::detail::IsolateEnvironment();
    QCoreApplication app(argc, argv);
    if (!test::StartPrivateSessionBus()) {
        // A machine without the bus daemon counts as nothing to measure, not as a failure, hence
        // exit code 0.
        std::printf("no private session bus (dbus-daemon); no Oskel rows\n");
        return 0;
    }
    // The proxies and the activator must be in place before the first OskelRun, which creates its
    // checker in another process.
    RegisterOskelProxies();
    combus::InstallLocalServerActivator({});
    int result = 0;
    try {
        test::ProgramCopy program;
        program.PrepareUserFolder(bench::MakeDataFile(program.folder() / "root.xml", 0, Target));
        // Activation by class needs the registration, so a failure here ends the bench through the
        // exception instead of letting each row fail.
        test::ProgramResult reg = test::RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
        if (reg.exitCode != 0) {
            throw std::runtime_error("Oskel /RegServer failed: " + reg.err);
        }
        // The pace line in CpuRows is worked out from this 10 ms tick; change the two together.
        test::SetProgramEnvironment({{"KAVO_OSKEL_END_WAIT_MS", "0"},
                                     {"KAVO_OSKEL_LINGER_MS", "600000"},
                                     {"KAVO_OSKEL_TICK_MS", "10"}});
        if (rows.find("memory") != std::string::npos) {
            MemoryRows(program);
        }
        if (rows.find("load") != std::string::npos) {
            LoadRows(program);
        }
        if (rows.find("items") != std::string::npos) {
            ItemsRows(program);
        }
        if (rows.find("cpu") != std::string::npos) {
            CpuRows(program, corpus);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_oskel: %s\n", error.what());
        result = 1;
    }
    // Also reached after an exception. The program copy belongs to the try block, so it is already
    // gone when the bus stops and the home is removed.
    test::StopPrivateSessionBus();
    test::detail::RemoveTestHome();
    return result;
}
