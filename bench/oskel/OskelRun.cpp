/*
 * Builds a synthetic data file, starts the real server process over it and reads that process's
 * memory and CPU time from /proc. The constructor writes the file, activates the checker and looks
 * up the process id, on which every later reading depends; the destructor kills the process and
 * waits until the next run can start a new one. ServeUntil keeps Qt events moving while a caller
 * waits for a condition.
 */
#include "bench/oskel/OskelRun.h"

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "interfaces/OskelLib.h"
#include "platform/com/Activation.h"
#include "platform/text/AnsiText.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::bench {

namespace {

using engine::CheckState;
using engine::TargetItemRef;

double StatusMegabytes(qint64 pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon is part of the prefix, so a key cannot match a longer one that starts the same
    // way. If the process or the field is missing, the result is -1.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atof(line.c_str() + prefix.size()) * 1024.0 / 1e6;  // kB
        }
    }
    return -1;
}

}  // namespace

std::string MakeDataFile(const std::filesystem::path& templatePath, int count,
                         const std::function<std::string(int)>& targetOf,
                         std::uint16_t checkMethods) {
    engine::ItemList list;
    const std::string names[] = {
        text::WideToAnsi(u"表示ソフトの更新情報"), text::WideToAnsi(u"山田さんの日記 ~user\\日誌"),
        text::WideToAnsi(u"新着ニュース"), text::WideToAnsi(u"鉄道写真館")};
    // Every field is worked out from i, so the same arguments give the same list on every run.
    // Item 20, for example, gets the first name, level 2 and an interval of 80.
    for (int i = 0; i < count; ++i) {
        TargetItemRef t = engine::MakeTargetItem();
        t->name = names[i % 4] + " " + std::to_string(i);
        t->shortName = text::WideToAnsi(u"短縮") + std::to_string(i);
        t->targetUrl = targetOf(i);
        if (i % 3 == 0) {
            t->openUrl = t->targetUrl + "#top";
        }
        t->level = i % 3;
        // With given check methods all items start as not updated and, further down, get no META
        // text or filter, so that every check does the same work. Without them, statuses and
        // methods are mixed.
        t->status =
            checkMethods ? engine::ItemStatus::NotUpdated : static_cast<engine::ItemStatus>(i % 8);
        t->interval = 60 + i % 240;
        t->lastCheck = {2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60};
        CheckState& s = t->checkState;
        s.checkMethods = checkMethods ? checkMethods : static_cast<std::uint16_t>(1 + i % 15);
        s.lastModified = {2025, 1 + i % 12, 1 + i % 28, 12, 0, 0};
        s.lastOpened = {2026, 2, 1 + i % 28, 8, 30, 0};
        s.size = 1000 + i * 7;
        s.digest = engine::Md5Digest{
            {0x98500190u + static_cast<std::uint32_t>(i), 0xB04FD23C, 0x7D3F96D6, 0x727FE128}};
        if (i % 10 == 0 && !checkMethods) {
            s.metaText = "2026/01/02";
            s.filterFlags = 17;
            s.filterPattern = "<.+?>";
        }
        if (i % 100 == 0) {
            t->access.Edit().userName = "user";
            t->access.Edit().password = "secret";
        }
        list.Append(t);
    }
    std::string reason;
    std::optional<std::string> bytes =
        engine::BuildTargetData(templatePath, list, 9 * 3600, &reason);
    if (!bytes) {
        throw std::runtime_error("cannot build a data file: " + text::ToUtf8(reason));
    }
    return *bytes;
}

OskelRun::OskelRun(const test::ProgramCopy& program, const std::string& dataXml) {
    // Written before the activation, because Oskel reads its list from this file once it runs.
    test::WriteFile(program.DataFile(), dataXml);
    if (com::FAILED(
            com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_LOCAL_SERVER, &checker_))) {
        checker_ = nullptr;
        return;
    }
    // If no server process is found the id is 0, which makes ok() false and keeps the destructor
    // from killing anything.
    pid_ = test::CheckerServerPid().value_or(0);
}

OskelRun::~OskelRun() {
    // Released first, while the process can still answer; after the kill the release would go to a
    // dead server.
    checker_ = nullptr;
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        // Waits for the bus name as well as the process, since the next activation could otherwise
        // still find the old server.
        if (!test::WaitUntil([&] { return !test::ProcessAlive(pid_) && !test::CheckerServerPid(); },
                             std::chrono::seconds(10))) {
            std::printf(
                "(a killed Oskel still runs or holds its bus name: later rows may "
                "measure it)\n");
        }
    }
}

double OskelRun::ResidentMegabytes() const {
    return StatusMegabytes(pid_, "VmRSS");
}

double OskelRun::PeakMegabytes() const {
    return StatusMegabytes(pid_, "VmHWM");
}

double OskelRun::CpuSeconds() const {
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        // The first number in schedstat is the thread's time on a CPU in nanoseconds. A thread
        // that ends between the listing and this read gives none and is passed over.
        if (in >> ns) {
            total += static_cast<double>(ns) / 1e9;
        }
    }
    return total;
}

bool ServeUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it is tried at least once. The limit is looked
    // at only between tries, so a slow condition can run past it.
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace kavo::bench
