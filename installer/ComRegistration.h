#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavo::installer {

// One of the three COM files and the registry place that says where it is registered.
struct ComFile {
    const char* name;     // "Tovel"
    const char* label;    // "Tovel：" (UTF-8)
    const char* place;    // under HKEY_CLASSES_ROOT, default value
    const char* control;  // object name of its status field
};

inline constexpr std::array<ComFile, 3> kComFiles = {{
    {"Tovel", "Tovel：", "CLSID\\{81F4C0E5-A6B3-47D2-9C18-E5B0723D4F96}\\InprocServer32", "tovel"},
    {"Oskel", "Oskel：", "CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}\\LocalServer32", "oskel"},
    {"Pellis", "Pellis：", "CLSID\\{3D9C6B27-F0A5-4E81-A942-C6B17E05D3F8}\\InprocServer32",
     "pellis"},
}};

struct RegistrationState {
    bool registered = false;
    std::string text;  // "Not Registered", or "OK <path>" / "ERR <path>" (CP932)
};

// Reads the registration place of `file`.
RegistrationState ReadRegistration(const ComFile& file);

// One child process: the program and its arguments (no shell between).
struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// The three registration steps, in order: Oskel with "/RegServer" ("/UnRegServer"), then the
// regsvr32 stand-in, silent, on Tovel.so and on Pellis.so (with "/u" to unregister). All
// programs and libraries are in `programFolder`.
std::vector<ChildCommand> RegistrationCommands(const std::filesystem::path& programFolder,
                                               bool install);

// Starts a child, waits for it without a time limit, returns its exit code; -1 when it could
// not be started or did not exit normally.
using ChildRunner = std::function<int(const ChildCommand&)>;
int RunChild(const ChildCommand& command);

// Runs each command after the previous has ended; true when all started and all exited with 0.
// A failing step does not stop the later ones, and nothing is rolled back.
bool RunRegistration(const std::vector<ChildCommand>& commands, const ChildRunner& run);

}  // namespace kavo::installer
