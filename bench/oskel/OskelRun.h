#pragma once

// A real Oskel of a private program copy, started by COM activation on the bench's private
// session bus over a data file of the bench's making, and what /proc says about it.
#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <string>

#include "interfaces/IUpdateChecker.h"
#include "platform/com/ComPtr.h"

namespace kavo::test {
class ProgramCopy;
}

namespace kavo::bench {

// The bytes of a data file of `count` watched pages as a user's list has them: Japanese names,
// short names, open addresses, dates, digests, META texts, filters, a few with credentials.
// `targetOf(i)` is the address of page i.
std::string MakeDataFile(const std::filesystem::path& templatePath, int count,
                         const std::function<std::string(int)>& targetOf,
                         std::uint16_t checkMethods = 0);

class OskelRun {
  public:
    // Writes `dataXml` as the program copy's data file and starts Oskel through the checker's
    // class, as the first toolbar does.
    OskelRun(const test::ProgramCopy& program, const std::string& dataXml);
    // Releases the checker and kills the process.
    ~OskelRun();
    OskelRun(const OskelRun&) = delete;
    OskelRun& operator=(const OskelRun&) = delete;

    bool ok() const { return checker_ && pid_ > 0; }
    IUpdateChecker* checker() const { return checker_.Get(); }
    qint64 pid() const { return pid_; }

    // VmRSS and VmHWM of the process, in MB (10^6 bytes).
    double ResidentMegabytes() const;
    double PeakMegabytes() const;
    // CPU time of all its threads so far, in seconds (nanosecond counts of the scheduler).
    double CpuSeconds() const;

  private:
    com::ComPtr<IUpdateChecker> checker_;
    qint64 pid_ = 0;
};

// Serves the bench's Qt events until `done` or `seconds` have passed; false on the time-out.
bool ServeUntil(const std::function<bool()>& done, double seconds);

}  // namespace kavo::bench
