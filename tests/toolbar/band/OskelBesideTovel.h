#pragma once

// Tovel.so as a test loads it: from a program folder of the test's own that also holds a
// registered Oskel, on a session bus of the test binary's own, so that every toolbar the library
// makes reaches a real update checker (a toolbar is not made without one).

#include <filesystem>
#include <string>

namespace kavo::test {

class ProgramCopy;

// For SetUpTestSuite, before anything in the process uses the bus: prepares the folder (the
// per-user folder with `dataXml` as the data file), registers its Oskel, and answers the path
// of its Tovel.so; empty on failure.
std::filesystem::path InstallTovelBesideOskel(const std::string& dataXml = {});
const ProgramCopy& TovelProgram();
// Loads the Tovel.so at `library` and registers it as regsvr32 would; the library's handle, or
// null with the reason in `error`.
void* LoadAndRegisterTovel(const std::filesystem::path& library, std::string& error);
// For TearDownTestSuite: ends the server, unregisters it and stops the bus.
void UninstallTovelBesideOskel();

}  // namespace kavo::test
