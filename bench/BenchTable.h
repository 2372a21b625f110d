#pragma once

#include <functional>
#include <string>

namespace kavo::bench {

// Median wall-clock seconds of `repeats` runs of `work` (after one warm-up run).
double TimeIt(const std::function<void()>& work, int repeats = 5);

// Median wall-clock seconds of `repeats` runs of a shell command (after one warm-up run).
// Returns a negative number when the command fails or is not installed.
double TimeCommand(const std::string& command, int repeats = 5);

// CPU seconds (user + system) this process has used so far.
double ProcessCpuSeconds();

// Prints the table header once, then one row: what was measured, our figure, the reference
// tool's figure measured in the same run, and our figure divided by the reference's.
void PrintRow(const std::string& what, double ours, const std::string& reference,
              double theirs, const std::string& unit = "ms");

// Prints a row that has no reference figure (a figure set against an aim instead).
void PrintFigure(const std::string& what, double value, const std::string& unit,
                 const std::string& aim);

// The corpus folder given as argv[1], or "corpus".
std::string CorpusDir(int argc, char** argv);

}  // namespace kavo::bench
