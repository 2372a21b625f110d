#pragma once

// The script runner: a run command names a script file "<name>.ksp" in the "Script" folder
// beside the library; each run reads it, and runs it on a thread of its own with a script object
// of its own, while the browser keeps its thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolbar/script/KavoScript.h"

namespace kavo::browser {
class IWebBrowser2;
}

namespace kavo::tovel {

inline constexpr std::size_t kMaxLanguageBytes = 999;
inline constexpr std::size_t kMaxArgumentBytes = 999;

// A run command (CP932): the name before the first space and the argument after it (cut to
// 999 bytes, never inside a double-byte character); no argument without a space.
struct ScriptCommand {
    std::string name;
    std::string argument;
};
ScriptCommand SplitScriptCommand(std::string_view command);

// A script file as the runner reads it: the language line and the script text (CP932; line
// breaks as LF, as a file read in text mode gives them).
struct ScriptFile {
    std::string language;
    std::string text;
};
// The script file of `name` in `folder`; nullopt when it cannot be read, and for a name that
// would leave the folder (a path separator or a parent step). `readText` false reads only the
// language line.
std::optional<ScriptFile> ReadScriptFile(const std::filesystem::path& folder,
                                         const std::string& name, bool readText = true);

// Where runs look for scripts and what their objects work with.
struct ScriptRunnerOptions {
    std::filesystem::path scriptFolder;
    // The template of each run's context (files, services, limits); `home` and `stop` are the
    // run's own.
    ScriptContext context;
    // Called when a run has ended, on the run's thread (tests wait on it).
    std::function<void()> ended;
};

// The "Script" folder and the settings files of the toolbar's user folder.
ScriptRunnerOptions DefaultScriptRunnerOptions();

// Starts a run and returns at once; on the browser's (GUI) thread. The run ends silently when
// the file is missing or unreadable or its language is unknown.
void RunScriptCommand(const std::string& command, browser::IWebBrowser2* browser, bool newWindow,
                      const ScriptRunnerOptions& options);
// The same with the process's options (SetScriptRunnerOptions, else the defaults).
void RunScriptCommand(const std::string& command, browser::IWebBrowser2* browser, bool newWindow);

// A script object for a caller of the library's KavoScript class: the toolbar's settings files,
// everything done on the caller's thread.
com::ComPtr<com::IUnknown> MakeKavoScriptObject();

// Runs started without options of their own use these from now on (null: the defaults); the
// options must outlive their use. For tests.
void SetScriptRunnerOptions(const ScriptRunnerOptions* options);

}  // namespace kavo::tovel
