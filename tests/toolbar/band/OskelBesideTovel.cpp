/*
 * Gives a test binary a private program folder with a registered Oskel and loads Tovel.so from it.
 * The install starts the session bus first, then fills the user folder and runs Oskel to register
 * itself; the folder copy stays in a static that later calls read, so TovelProgram may only be
 * called after an install. Loading is a separate step that finds and calls the library's own
 * registration function. The uninstall undoes this in reverse: server, registration, bus.
 */
#include "tests/toolbar/band/OskelBesideTovel.h"

#include <dlfcn.h>
#include <signal.h>

#include <memory>

#include "harness/oskel/OskelProcess.h"
#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::test {
namespace {

const char kNoItems[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

std::unique_ptr<ProgramCopy>& Program() {
    static std::unique_ptr<ProgramCopy> program;
    return program;
}

}  // namespace

std::filesystem::path InstallTovelBesideOskel(const std::string& dataXml) {
    if (!StartPrivateSessionBus()) {
        return {};
    }
    Program() = std::make_unique<ProgramCopy>();
    Program()->PrepareUserFolder(dataXml.empty() ? std::string(kNoItems) : dataXml);
    if (RunProgram(Program()->Oskel(), {QStringLiteral("/RegServer")}).exitCode != 0) {
        return {};
    }
    SetProgramEnvironment({{"KAVO_OSKEL_END_WAIT_MS", "0"}, {"KAVO_OSKEL_LINGER_MS", "1500"}});
    return Program()->folder() / "Tovel.so";
}

const ProgramCopy& TovelProgram() {
    return *Program();
}

void UninstallTovelBesideOskel() {
    IgnoreFailure(KillCheckerServer(),
                  "a killed server that lingers loses its bus with the bus below");
    // There is no copy when the install failed to start the bus, and then nothing to unregister.
    if (Program()) {
        IgnoreFailure(RunProgram(Program()->Oskel(), {QStringLiteral("/UnregServer")}),
                      "the next install registers its own copy over whatever stays");
    }
    StopPrivateSessionBus();
}

void* LoadAndRegisterTovel(const std::filesystem::path& library, std::string& error) {
    void* handle = dlopen(library.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        // Read at once, because the next dl call may replace the message.
        error = dlerror();
        return nullptr;
    }
    auto reg = reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, com::kDllRegisterServer));
    if (reg == nullptr) {
        error = "no DllRegisterServer in " + library.string();
        return nullptr;
    }
    if (const com::HRESULT hr = reg(); hr != com::S_OK) {
        error = "DllRegisterServer answered " + std::to_string(static_cast<long>(hr));
        return nullptr;
    }
    return handle;
}

}  // namespace kavo::test
