#include "server/shell/CommandLine.h"

#include <array>

namespace kavo::shell {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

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
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        if (commandLine[i] != '-' && commandLine[i] != '/') {
            continue;
        }
        const std::string_view rest = commandLine.substr(i + 1);
        for (const SwitchWord& s : kSwitches) {
            if (EqualsNoCase(rest, s.word)) {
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
        line += argv[i] != nullptr ? argv[i] : "";
    }
    return line;
}

}  // namespace kavo::shell
