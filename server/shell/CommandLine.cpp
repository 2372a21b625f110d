/*
 * Finds the server switch in a command line. JoinCommandLine builds the single string that
 * ParseServerSwitch scans, and the switch is recognised only as the last thing in it.
 */
#include "server/shell/CommandLine.h"

#include <array>

#include "platform/text/AsciiText.h"

namespace kavo::shell {

namespace {

struct SwitchWord {
    std::string_view word;
    ServerSwitch value;
};

constexpr std::array<SwitchWord, 3> kSwitches = {{
    {"UnregServer", ServerSwitch::UnregServer},
    {"RegServer", ServerSwitch::RegServer},
    {"Embedding", ServerSwitch::Embedding},
}};

}  // namespace

ServerSwitch ParseServerSwitch(std::string_view commandLine) {
    // In "/opt/oskel -RegServer" the first slash leaves "opt/oskel -RegServer", which matches
    // nothing; the scan goes on to the dash, where "RegServer" does.
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        if (commandLine[i] != '-' && commandLine[i] != '/') {
            continue;
        }
        const std::string_view rest = commandLine.substr(i + 1);
        for (const SwitchWord& s : kSwitches) {
            if (text::EqualsNoCaseAscii(rest, s.word)) {
                return s.value;
            }
        }
    }
    return ServerSwitch::None;
}

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        // A null argument counts as empty but keeps its separating space.
        line += argv[i] != nullptr ? argv[i] : "";
    }
    return line;
}

}  // namespace kavo::shell
