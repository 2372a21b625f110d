#include "bench/BenchTable.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kavo::bench {

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void PrintHeaderOnce() {
    static bool printed = false;
    if (!printed) {
        std::printf("%-58s %12s  %-28s %12s %8s\n", "measure", "ours", "reference", "theirs",
                    "ratio");
        printed = true;
    }
}

}  // namespace

double TimeIt(const std::function<void()>& work, int repeats) {
    work();
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(times);
}

double TimeCommand(const std::string& command, int repeats) {
    std::string quiet = "(" + command + ") >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0) {
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(quiet.c_str()) != 0) {
            return -1;
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(times);
}

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void PrintRow(const std::string& what, double ours, const std::string& reference, double theirs,
              const std::string& unit) {
    PrintHeaderOnce();
    if (theirs < 0) {
        std::printf("%-58s %9.3f %-2s  %-28s %12s %8s\n", what.c_str(), ours, unit.c_str(),
                    reference.c_str(), "n/a", "-");
    } else {
        std::printf("%-58s %9.3f %-2s  %-28s %9.3f %-2s %8.2f\n", what.c_str(), ours,
                    unit.c_str(), reference.c_str(), theirs, unit.c_str(),
                    theirs > 0 ? ours / theirs : 0.0);
    }
    std::fflush(stdout);
}

void PrintFigure(const std::string& what, double value, const std::string& unit,
                 const std::string& aim) {
    PrintHeaderOnce();
    std::printf("%-58s %9.3f %-2s  %-28s\n", what.c_str(), value, unit.c_str(), aim.c_str());
    std::fflush(stdout);
}

std::string CorpusDir(int argc, char** argv) {
    return argc > 1 ? argv[1] : "corpus";
}

}  // namespace kavo::bench
