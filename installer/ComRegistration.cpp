/*
 * Reports where a COM file is registered, and builds and runs the child processes that change
 * this. RegistrationCommands only describes the steps; RunRegistration hands them one by one to a
 * runner, so a test can pass one that starts nothing. The children do the registering themselves,
 * and only their exit codes come back.
 */
#include "installer/ComRegistration.h"

#include <QProcess>
#include <QStringList>
#include <system_error>

#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"

namespace kavo::installer {

namespace {

// The registered path is read into 260 bytes, terminator included.
constexpr std::size_t kPathBytes = 260;

}  // namespace

RegistrationState ReadRegistration(const ComFile& file) {
    RegistrationState state;
    const std::optional<std::string> path =
        registry::Key::Open(registry::Hive::ClassesRoot, file.place).GetString("", kPathBytes);
    if (!path) {
        state.text = "Not Registered";
        return state;
    }
    // A stored value counts as registered even when its file is gone; the text then starts with
    // "ERR".
    state.registered = true;
    std::error_code ec;
    const bool exists = !path->empty() && std::filesystem::is_regular_file(
                                              std::filesystem::path(text::ToUtf8(*path)), ec);
    state.text = std::string(exists ? "OK" : "ERR") + " " + *path;
    return state;
}

std::vector<ChildCommand> RegistrationCommands(const std::filesystem::path& programFolder,
                                               bool install) {
    const std::filesystem::path regsvr32 = programFolder / "regsvr32";
    std::vector<std::string> libraryOptions = {"/s"};
    if (!install) {
        // Goes in front, giving "/u /s" and then the library's path.
        libraryOptions.insert(libraryOptions.begin(), "/u");
    }
    auto library = [&](const char* name) {
        ChildCommand command{regsvr32, libraryOptions};
        command.arguments.push_back((programFolder / name).string());
        return command;
    };
    return {
        {programFolder / "Oskel", {install ? "/RegServer" : "/UnRegServer"}},
        library("Tovel.so"),
        library("Pellis.so"),
    };
}

int RunChild(const ChildCommand& command) {
    QStringList arguments;
    for (const std::string& argument : command.arguments) {
        arguments << QString::fromStdString(argument);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(command.program.string()), arguments);
    // Both waits block the calling thread until the child ends. A crash becomes -1, so it cannot
    // pass for an exit with 0.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
        process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

bool RunRegistration(const std::vector<ChildCommand>& commands, const ChildRunner& run) {
    bool all = true;
    for (const ChildCommand& command : commands) {
        // The run stands first on purpose: with `all` in front, one failure would short-circuit
        // the expression and skip the remaining steps.
        all = run(command) == 0 && all;
    }
    return all;
}

}  // namespace kavo::installer
