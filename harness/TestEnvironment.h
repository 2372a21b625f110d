#pragma once

#include <filesystem>
#include <string>

namespace kavo::test {

// The per-process temporary folder that stands in for the user's home during a test run.
// HOME, the XDG folders and KAVO_PLATFORM_DIR all point inside it.
const std::filesystem::path& TestHome();

// A fresh, empty folder inside TestHome(), unique within the process.
std::filesystem::path MakeTempDir(const std::string& stem = "dir");

// A program folder of the test's own holding a copy of the built module `built` and of the
// "Default" folder beside it, so that the per-user folder a module prepares beside itself is the
// test's. Returns the path of the copied module.
std::filesystem::path CopyIntoOwnProgramFolder(const std::filesystem::path& built);

// Reads a whole file; an empty string when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes a whole file, creating its parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

namespace detail {
// Called once by the test main before anything else runs.
void IsolateEnvironment();
void RemoveTestHome();
// Starts a session bus of the process's own and points DBUS_SESSION_BUS_ADDRESS at it; false
// when dbus-daemon cannot be started (the inherited bus, if any, is kept then).
bool StartPrivateBus();
void StopPrivateBus();
}  // namespace detail

}  // namespace kavo::test
