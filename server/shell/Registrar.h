#pragma once

#include <filesystem>

#include "platform/com/Hresult.h"

namespace kavo::shell {

// Writes the program's registration under HKEY_CLASSES_ROOT: the application entries, the entries
// of each class of the class table (stopping at the first class that fails), then the type
// library read from the program's ".tlb" file (only when every class succeeded), and finally the
// LocalServer32 path of every class, whatever happened before. Returns the HRESULT of the first
// failing class or of the type library, S_OK when all succeeded. `programPath` is the program's
// full path with every link resolved.
[[nodiscard]] com::HRESULT RegisterServer(const std::filesystem::path& programPath);

// Removes the application entries, each class's two ProgID keys and its CLSID key tree, and the
// type library's registration. The AppID, CLSID and TypeLib keys themselves stay. A removal that
// fails is noted on standard error and the others go on; the caller gets no result.
void UnregisterServer(const std::filesystem::path& programPath);

// The full path of the running program, every link resolved.
[[nodiscard]] std::filesystem::path RunningProgramPath();

}  // namespace kavo::shell
