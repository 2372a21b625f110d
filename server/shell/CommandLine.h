#pragma once

#include <string>
#include <string_view>

namespace kavo::shell {

// What the command line asks of the Oskel program.
enum class ServerSwitch { None, UnregServer, RegServer, Embedding };

// Scans the whole command line (program path included) for "-" and "/". The text after each of
// them, to the end of the line, is compared without regard to ASCII case with "UnregServer",
// "RegServer" and "Embedding" in that order; the first match decides. A switch must therefore
// end the command line: "-RegServer now" is no switch at all.
[[nodiscard]] ServerSwitch ParseServerSwitch(std::string_view commandLine);

// The program's arguments as one command line, separated by single spaces, as the scan expects.
[[nodiscard]] std::string JoinCommandLine(int argc, const char* const* argv);

}  // namespace kavo::shell
