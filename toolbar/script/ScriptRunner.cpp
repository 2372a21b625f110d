#include "toolbar/script/ScriptRunner.h"

#include <QPointer>
#include <QWidget>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/UserFolder.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/script/ActiveScript.h"
#include "platform/script/ThreadForwarding.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/WidgetBackends.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/TovelProcess.h"
#include "toolbar/script/ScriptStrings.h"

namespace kavo::tovel {
namespace {

std::atomic<const ScriptRunnerOptions*> processOptions{nullptr};

// Text mode: CR LF reads as LF.
std::string TextMode(std::string bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        }
        out += bytes[i];
    }
    return out;
}

bool LeavesFolder(const std::string& name) {
    return name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
           name == "." || name == "..";
}

struct RunInput {
    ScriptCommand command;
    ScriptFile file;
    com::ComPtr<com::IDispatch> browser;  // forwarded to the browser's thread
    bool newWindow = false;
    std::shared_ptr<script::HomeLink> home;
    ScriptRunnerOptions options;
};

void Run(RunInput input) {
    {
        // Counted from the reading of the file to the end of the engine, however the run ends.
        const RunningScript running;
        ScriptContext context = input.options.context;
        context.home = input.home;
        context.stop = std::make_shared<RunStop>();
        const com::ComPtr<KavoScript> object = com::MakeComObject<KavoScript>(std::move(context));
        // Closing the browser window ends the run.
        input.home->OnClosed([object] { object->Stop(); });
        if (!input.home->Open()) {
            object->Stop();
        }
        IgnoreFailure(object->SetBrowser(input.browser.Get()),
                      "without a browser the script's Browser fails when asked");
        if (input.newWindow) {
            IgnoreFailure(object->put_NewWindow(com::VARIANT_TRUE), "a plain flag");
        }
        // Errors inside the script have shown their message; an engine that cannot be made or
        // a text that cannot be parsed has not.
        NoteIfFailed(object->RunScript(com::Bstr(text::AnsiToWide(input.file.language)),
                                       com::Bstr(text::AnsiToWide(input.file.text)),
                                       com::Bstr(text::AnsiToWide(input.command.argument))),
                     "a script did not run");
        input.home->OnClosed({});
    }
    input.browser = nullptr;
    if (input.options.ended) {
        input.options.ended();
    }
}

}  // namespace

ScriptCommand SplitScriptCommand(std::string_view command) {
    ScriptCommand out;
    const std::size_t space = command.find(' ');
    out.name = std::string(command.substr(0, space));
    if (space != std::string_view::npos && space + 1 < command.size()) {
        out.argument = CutAnsi(std::string(command.substr(space + 1)), kMaxArgumentBytes);
    }
    return out;
}

std::optional<ScriptFile> ReadScriptFile(const std::filesystem::path& folder,
                                         const std::string& name, bool readText) {
    if (LeavesFolder(name)) {
        return std::nullopt;
    }
    const std::filesystem::path path =
        folder / std::filesystem::path(text::AnsiToQString(name + ".ksp").toStdString());
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    ScriptFile file;
    // The language line: at most 999 bytes; the rest of a longer line is not script text.
    std::string first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r') {
        first.pop_back();
    }
    file.language = first.substr(0, kMaxLanguageBytes);
    if (readText) {
        file.text = TextMode(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return file;
}

ScriptRunnerOptions DefaultScriptRunnerOptions() {
    ScriptRunnerOptions options;
    common::UserFolder& folder = TovelUserFolder();
    options.scriptFolder = folder.ProgramFolder() / "Script";
    options.context.settingsFile = folder.GeneralSettingsFile();
    options.context.passwordFile = folder.PasswordFile();
    // The library keeps its own copy of the message box services, which the browser program's
    // set-up does not reach: the runs show their boxes as widgets themselves.
    static ui::WidgetMessageBoxService boxes;
    options.context.messages = &boxes;
    return options;
}

com::ComPtr<com::IUnknown> MakeKavoScriptObject() {
    const com::ComPtr<KavoScript> object =
        com::MakeComObject<KavoScript>(DefaultScriptRunnerOptions().context);
    return com::ComPtr<com::IUnknown>(static_cast<IKavoScript*>(object.Get()));
}

void SetScriptRunnerOptions(const ScriptRunnerOptions* options) {
    processOptions.store(options);
}

void RunScriptCommand(const std::string& command, browser::IWebBrowser2* browser, bool newWindow) {
    if (const ScriptRunnerOptions* options = processOptions.load()) {
        RunScriptCommand(command, browser, newWindow, *options);
    } else {
        RunScriptCommand(command, browser, newWindow, DefaultScriptRunnerOptions());
    }
}

void RunScriptCommand(const std::string& command, browser::IWebBrowser2* browser, bool newWindow,
                      const ScriptRunnerOptions& options) {
    script::RegisterScriptEngines();
    RunInput input;
    input.command = SplitScriptCommand(command);
    input.newWindow = newWindow;
    input.options = options;
    // The run's way back to this thread closes with the browser's window.
    QWidget* window = nullptr;
    std::int32_t handle = 0;
    if (browser && browser->get_HWND(&handle) == com::S_OK) {
        window = browser::WidgetOf(handle);
    }
    input.home = std::make_shared<script::HomeLink>(window);
    input.browser = script::ForwardObject(input.home, browser);
    std::thread([input = std::move(input)]() mutable {
        // The library stays loaded while its code runs on this thread.
        const com::ModuleLock loaded{TovelModule()};
        std::optional<ScriptFile> file =
            ReadScriptFile(input.options.scriptFolder, input.command.name, false);
        com::GUID clsid{};
        // An unknown language ends the run before the rest of the file is read.
        if (!file || com::CLSIDFromString(text::AnsiToWide(file->language), &clsid) != com::S_OK) {
            input.browser = nullptr;
            if (input.options.ended) {
                input.options.ended();
            }
            return;
        }
        file = ReadScriptFile(input.options.scriptFolder, input.command.name, true);
        if (!file) {
            input.browser = nullptr;
            if (input.options.ended) {
                input.options.ended();
            }
            return;
        }
        input.file = std::move(*file);
        Run(std::move(input));
    }).detach();
}

}  // namespace kavo::tovel
