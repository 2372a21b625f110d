#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kavo::tools {

// regsvr32 [/s] [/u] <library>...: loads each library and calls its DllRegisterServer (or with /u
// DllUnregisterServer). Options are "/s", "/u" in either case, or with "-"; everything else is a
// library path, so absolute paths beginning with "/" stay paths.
struct Regsvr32Options {
    bool silent = false;
    bool unregister = false;
    std::vector<std::string> libraries;
};

// Exit codes.
inline constexpr int kRegsvr32Ok = 0;
inline constexpr int kRegsvr32BadArguments = 1;
inline constexpr int kRegsvr32LoadFailed = 3;
inline constexpr int kRegsvr32NoEntryPoint = 4;
inline constexpr int kRegsvr32EntryPointFailed = 5;

// nullopt (and *error) for a command line without a library.
std::optional<Regsvr32Options> ParseRegsvr32Arguments(const std::vector<std::string>& args,
                                                      std::string* error);

// Registers each library in turn and stops at the first failure. Without silent, a success is
// reported on out and a failure on err; silent reports nothing, the exit code tells.
int RunRegsvr32(const Regsvr32Options& options, std::ostream& out, std::ostream& err);

}  // namespace kavo::tools
