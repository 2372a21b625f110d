#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavo::bench {

// Median wall-clock seconds of `repeats` runs of `work` (after one warm-up run).
double TimeIt(const std::function<void()>& work, int repeats = 5);

// Median wall-clock seconds of `repeats` runs of a shell command (after one warm-up run).
// Returns a negative number when the command fails or is not installed.
double TimeCommand(const std::string& command, int repeats = 5);

// CPU seconds (user + system) this process has used so far.
double ProcessCpuSeconds();

// Prints the table header once, then one row: what was measured, our figure, the reference
// tool's figure measured in the same run, and the cost ratio ours / reference (for a rate such
// as MB/s, the reference's rate divided by ours): below 1, ours costs less.
void PrintRow(const std::string& what, double ours, const std::string& reference, double theirs,
              const std::string& unit = "ms");

// Prints a row that has no reference figure (a figure set against an aim instead).
void PrintFigure(const std::string& what, double value, const std::string& unit,
                 const std::string& aim);

// The smallest and the middle value of a set of measures.
struct Spread {
    double min = 0;
    double median = 0;
};
[[nodiscard]] Spread SpreadOf(std::vector<double> values);

// Ours and the reference measured alternately (A B A B ...), after one warm-up of each, so that
// what the shared machine does meanwhile falls on both alike. `ratio` is taken per round
// (ours / reference), its min and median are over the rounds.
struct Paired {
    Spread ours;
    Spread theirs;
    Spread ratio;
    bool failed = false;    // a reference run failed (tool missing or error)
    int oursFailures = 0;   // rounds left out because our run failed
    bool measured = false;  // at least one round of both, and no reference failure
    std::vector<double> oursRounds, theirsRounds;  // the measures, round by round, paired
};
// Each function returns one measure (a cost: seconds, CPU seconds, bytes); negative = failed.
[[nodiscard]] Paired Interleave(const std::function<double()>& ours,
                                const std::function<double()>& theirs, int rounds);

// Prints one row of an interleaved measure: what was timed, our median (and min), the
// reference's, and the min and median of the per-round ratio ours / reference.
void PrintPaired(const std::string& what, const Paired& paired, const std::string& reference,
                 double scale, const std::string& unit);

// Wall seconds of one run of a shell command (output discarded); negative when it fails.
double CommandSeconds(const std::string& command);
// CPU seconds (user + system) of the children this process has waited for, so far.
double ChildrenCpuSeconds();

// The corpus folder given as argv[1], or "corpus".
std::string CorpusDir(int argc, char** argv);

}  // namespace kavo::bench
