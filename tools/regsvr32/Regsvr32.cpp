/*
 * Loads shared libraries one after another and calls the register or unregister function each one
 * exports. The parser turns the command line into options, and RunRegsvr32 passes each library to
 * RunOne, which returns an exit code and fills in a message. The first code other than success
 * ends the run and becomes the exit code of the whole command.
 */
#include "tools/regsvr32/Regsvr32.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/com/Activation.h"
#include "platform/com/Hresult.h"

namespace kavo::tools {

namespace {

// The letter must be given in lower case; the capital is computed from it, so 's' (115 - 97 + 65 =
// 83) also matches 'S'.
bool IsOption(const std::string& arg, char letter) {
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
           (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

std::string Absolute(const std::string& path) {
    // With the error code, a failure does not throw; the path is then used as it was given.
    // Normalizing works on the text alone: "/a/b/../c.so" becomes "/a/c.so".
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Registers one library; the exit code and, unless silent, the message.
int RunOne(const std::string& given, bool unregister, std::string* message) {
    const std::string path = Absolute(given);
    const char* entry = unregister ? com::kDllUnregisterServer : com::kDllRegisterServer;
    // The library may run code of its own while it loads: a path that names no file fails here
    // instead of being looked up on the library search path.
    void* handle = nullptr;
    std::string loadError;
    if (!std::filesystem::is_regular_file(path)) {
        loadError = "no such file";
    } else {
        // RTLD_NOW resolves the functions at load time, so a missing one is reported as a load
        // failure instead of ending the process in the middle of registration. RTLD_LOCAL keeps
        // the library's symbols from serving libraries loaded later.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears its text when read, so it is called once and the result kept.
            const char* text = dlerror();
            loadError = text ? text : "unknown error";
        }
    }
    if (!handle) {
        *message = "Loading the module \"" + path + "\" failed: " + loadError;
        return kRegsvr32LoadFailed;
    }
    auto function = reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, entry));
    if (!function) {
        dlclose(handle);
        *message = "The module \"" + path + "\" was loaded, but the entry point " + entry +
                   " was not found.";
        return kRegsvr32NoEntryPoint;
    }
    const com::HRESULT hr = function();
    // The function's code lives in the library, so closing comes after the call; the result is a
    // plain number and stays usable.
    dlclose(handle);
    if (com::FAILED(hr)) {
        *message = "The module \"" + path + "\" was loaded, but the call to " + entry +
                   " failed with error code " + com::HresultToHex(hr) + ".";
        return kRegsvr32EntryPointFailed;
    }
    *message = std::string(entry) + " in \"" + path + "\" succeeded.";
    return kRegsvr32Ok;
}

}  // namespace

std::optional<Regsvr32Options> ParseRegsvr32Arguments(const std::vector<std::string>& args,
                                                      std::string* error) {
    Regsvr32Options options;
    for (const std::string& arg : args) {
        // Options count wherever they stand: "a.so /u b.so" unregisters both libraries.
        if (IsOption(arg, 's')) {
            options.silent = true;
        } else if (IsOption(arg, 'u')) {
            options.unregister = true;
        } else if (!arg.empty()) {
            // An unknown option such as "/x" also lands here and is later tried as a path.
            options.libraries.push_back(arg);
        }
    }
    if (options.libraries.empty()) {
        *error =
            "Usage: regsvr32 [/s] [/u] <library>...\n"
            "  /s  silent: report nothing, the exit code tells\n"
            "  /u  unregister (DllUnregisterServer)";
        return std::nullopt;
    }
    return options;
}

int RunRegsvr32(const Regsvr32Options& options, std::ostream& out, std::ostream& err) {
    for (const std::string& library : options.libraries) {
        std::string message;
        const int code = RunOne(library, options.unregister, &message);
        if (!options.silent) {
            (code == kRegsvr32Ok ? out : err) << message << '\n';
        }
        // Libraries handled before the failure keep their new registration; nothing is rolled
        // back.
        if (code != kRegsvr32Ok) {
            return code;
        }
    }
    return kRegsvr32Ok;
}

}  // namespace kavo::tools
