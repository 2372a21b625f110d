/*
 * Times functions and shell commands and prints the results as aligned rows on standard output. A
 * measure travels as a plain double, and a negative one stands for a failed run: the command
 * timers return it, Interleave sorts such rounds out, and the printing functions show n/a for a
 * reference that failed. Interleave gathers the figures of each round and condenses them with
 * SpreadOf, so PrintPaired only scales and lays out what it is given. Single and paired rows have
 * different columns, and the first row of each kind prints its own header.
 */
#include "bench/BenchTable.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kavo::bench {

namespace {

// Works on its own copy, so the caller keeps the order of its values. With an even count it takes
// the upper of the two middle values: {1, 2, 3, 4} gives 3. The vector must hold at least one
// value.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void PrintHeaderOnce() {
    static bool printed = false;
    if (!printed) {
        std::printf(
            "ratio: our cost / the reference's cost (time, CPU, memory); below 1 ours "
            "costs less\n");
        std::printf("%-58s %12s  %-28s %12s %8s\n", "measure", "ours", "reference", "theirs",
                    "ratio");
        printed = true;
    }
}

void PrintPairedHeaderOnce() {
    static bool printed = false;
    if (!printed) {
        std::printf(
            "interleaved runs (A B A B ...): medians with minimum, ratio = ours / "
            "reference per round (below 1: ours costs less)\n");
        std::printf("%-62s %18s  %-30s %18s %15s\n", "measure", "ours med (min)", "reference",
                    "ref med (min)", "ratio min/med");
        printed = true;
    }
}

// Looks only at the ending: "MB/s" is a rate, "MB" and "ms" are not. The length test comes first
// because size() - 2 would wrap round for a shorter unit.
bool IsRate(const std::string& unit) {
    return unit.size() >= 2 && unit.compare(unit.size() - 2, 2, "/s") == 0;
}

}  // namespace

double TimeIt(const std::function<void()>& work, int repeats) {
    // This run is not timed, but it counts for side effects: a counter inside work sees repeats +
    // 1 runs.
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
    // The parentheses make a subshell, so the redirection covers the whole command even when it is
    // a list or a pipeline.
    std::string quiet = "(" + command + ") >/dev/null 2>&1";
    // The warm-up is also the test for a missing tool, since the shell then exits with a nonzero
    // status.
    if (std::system(quiet.c_str()) != 0) {
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        // One failed run gives up the whole measure; no median is taken from the runs before it.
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
    // Seconds and microseconds are added up separately and need no carry: 1.7 s user and 0.6 s
    // system give 1 + 1300000 / 1e6 = 2.3.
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
        // The ratio is turned over for rates so that below 1 means cheaper in both cases: 30 ms
        // against 60 ms gives 0.50, and 200 MB/s against 100 MB/s gives 100 / 200 = 0.50 too. A
        // divisor that is not positive prints 0.00 instead of dividing.
        std::printf(
            "%-58s %9.3f %-2s  %-28s %9.3f %-2s %8.2f\n", what.c_str(), ours, unit.c_str(),
            reference.c_str(), theirs, unit.c_str(),
            IsRate(unit) ? (ours > 0 ? theirs / ours : 0.0) : (theirs > 0 ? ours / theirs : 0.0));
    }
    // Standard output is fully buffered when it goes to a pipe or a file; the flush shows each row
    // as soon as it is measured.
    std::fflush(stdout);
}

void PrintFigure(const std::string& what, double value, const std::string& unit,
                 const std::string& aim) {
    PrintHeaderOnce();
    std::printf("%-58s %9.3f %-2s  %-28s\n", what.c_str(), value, unit.c_str(), aim.c_str());
    std::fflush(stdout);
}

// No values give a spread of zeros, so callers that must tell this from a real zero need their own
// flag, as Paired has. {3, 1, 2, 4} gives min 1 and median 3.
Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2]};
}

Paired Interleave(const std::function<double()>& ours, const std::function<double()>& theirs,
                  int rounds) {
    Paired paired;
    // A failed warm-up of ours is only reported and the rounds still run, while a failed warm-up
    // of the reference keeps the loop from starting.
    if (ours() < 0) {
        std::fprintf(stderr, "bench: the warm-up run of ours failed\n");
    }
    paired.failed = theirs() < 0;
    std::vector<double> a, b, ratio;
    for (int i = 0; i < rounds && !paired.failed; ++i) {
        const double x = ours();
        if (x < 0) {
            // A failed run of ours is no measure: the round is left out and counted.
            ++paired.oursFailures;
            continue;
        }
        const double y = theirs();
        if (y < 0) {
            paired.failed = true;
            break;
        }
        // Both values are stored only once both runs have succeeded, so the same index in the two
        // lists is the same round.
        a.push_back(x);
        b.push_back(y);
        // A reference cost of zero gives no ratio, so there can be fewer ratios than rounds.
        // Without any ratio the result does not count as measured.
        if (y > 0) {
            ratio.push_back(x / y);
        }
    }
    paired.oursRounds = a;
    paired.theirsRounds = b;
    paired.ours = SpreadOf(a);
    paired.theirs = SpreadOf(b);
    paired.ratio = SpreadOf(ratio);
    paired.measured = !paired.failed && !ratio.empty();
    return paired;
}

void PrintPaired(const std::string& what, const Paired& paired, const std::string& reference,
                 double scale, const std::string& unit) {
    PrintPairedHeaderOnce();
    char ours[64];
    // The scale turns the stored unit into the printed one: 0.012 s with scale 1000 and unit "ms"
    // prints as 12 ms. The ratio needs no scale, as it cancels out.
    std::snprintf(ours, sizeof ours, "%.3g (%.3g) %s", paired.ours.median * scale,
                  paired.ours.min * scale, unit.c_str());
    if (paired.failed) {
        std::printf("%-62s %18s  %-30s %18s %15s\n", what.c_str(), ours, reference.c_str(), "n/a",
                    "-");
    } else {
        char theirs[64];
        std::snprintf(theirs, sizeof theirs, "%.3g (%.3g) %s", paired.theirs.median * scale,
                      paired.theirs.min * scale, unit.c_str());
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f / %.2f", paired.ratio.min, paired.ratio.median);
        std::printf("%-62s %18s  %-30s %18s %15s\n", what.c_str(), ours, reference.c_str(), theirs,
                    ratio);
    }
    if (paired.oursFailures > 0) {
        std::printf("  (%d rounds of ours failed and are left out of the row above)\n",
                    paired.oursFailures);
    }
    std::fflush(stdout);
}

// Runs once without a warm-up, which lets Interleave do the warming up and alternating. The time
// includes starting the shell.
double CommandSeconds(const std::string& command) {
    const std::string quiet = "(" + command + ") >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(quiet.c_str()) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The figure only grows, so the cost of one command is the difference between two readings.
// std::system waits for its shell, so a command run that way is included once it returns.
double ChildrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::string CorpusDir(int argc, char** argv) {
    return argc > 1 ? argv[1] : "corpus";
}

}  // namespace kavo::bench
