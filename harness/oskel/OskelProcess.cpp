/*
 * Runs the real programs for tests: it starts a private D-Bus session bus, makes a copy of the
 * program folder, starts and stops processes, and finds the server process behind the update
 * checker's bus name. The bus has to be started before this process first calls
 * QDBusConnection::sessionBus(), because Qt connects once and keeps that connection. Settings
 * reach the programs through this process's environment, so they must be made before a program
 * starts.
 */
#include "harness/oskel/OskelProcess.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcessEnvironment>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <system_error>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "interfaces/OskelLib.h"
#include "platform/combus/ComBus.h"

namespace kavo::test {

namespace fs = std::filesystem;

namespace {

// A hard link costs no copying but fails across file systems and for folders, and then a real copy
// is made, which throws if it fails too. A linked file shares its contents with the built one, so
// tests must not write into it in place.
void LinkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

// Shared by the start and stop functions; null means that no bus is running, so a second start
// does nothing and a start after a stop makes a new bus.
std::unique_ptr<QProcess>& PrivateBus() {
    static std::unique_ptr<QProcess> bus;
    return bus;
}

}  // namespace

bool StartPrivateSessionBus() {
    std::unique_ptr<QProcess>& bus = PrivateBus();
    if (bus) {
        return true;
    }
    bus = std::make_unique<QProcess>();
    // --nofork keeps the daemon a direct child, so that killing this QProcess ends the bus itself.
    // The address is printed to descriptor 1, which is read below.
    bus->start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    if (!bus->waitForStarted(10000)) {
        bus.reset();
        return false;
    }
    QByteArray address;
    // The address may arrive in parts, so output is gathered up to the line break. The 10 seconds
    // limit each wait, not the whole loop.
    while (!address.contains('\n') && bus->waitForReadyRead(10000)) {
        address += bus->readAllStandardOutput();
    }
    address = address.trimmed();
    if (address.isEmpty()) {
        bus->kill();
        bus->waitForFinished();
        bus.reset();
        return false;
    }
    // The last argument replaces an address inherited from the desktop session.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    return true;
}

void StopPrivateSessionBus() {
    std::unique_ptr<QProcess>& bus = PrivateBus();
    if (bus) {
        bus->kill();
        bus->waitForFinished(10000);
        bus.reset();
    }
}

// KAVO_PROGRAM_DIR has to name the built program folder. A file that is missing there makes the
// copy throw, so an incomplete build shows up here and not later in a test.
ProgramCopy::ProgramCopy() : folder_(MakeTempDir("program")) {
    const char* built = std::getenv("KAVO_PROGRAM_DIR");
    const fs::path source = built ? fs::path(built) : fs::path();
    for (const char* name : {"Oskel", "oskelctl", "Oskel.tlb", "root.xml"}) {
        LinkOrCopy(source / name, folder_ / name);
    }
    // Copied, not linked, so changes to these files stay within this copy.
    fs::copy(source / "Default", folder_ / "Default", fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        // Searches the whole name and not just its end, so versioned libraries such as "libx.so.6"
        // are taken too.
        if (entry.path().filename().string().find(".so") != std::string::npos) {
            LinkOrCopy(entry.path(), folder_ / entry.path().filename());
        }
    }
}

// Uses the program's own folder lookup, but with both folders pointed at the copy; otherwise it
// would answer for the test binary's location.
fs::path ProgramCopy::UserFolder() const {
    common::UserFolderContext context = common::UserFolderContext::ForThisProcess();
    context.programFolder = folder_;
    context.executableFolder = folder_;
    return common::UserFolder(context).Folder();
}

void ProgramCopy::PrepareUserFolder(const std::string& dataXml) const {
    fs::create_directories(UserFolder());
    // Written before the defaults: the loop skips names that exist, so it cannot replace this
    // file. Other files from an earlier call are kept for the same reason.
    WriteFile(DataFile(), dataXml);
    for (std::string_view name : common::kDefaultFiles) {
        if (!fs::exists(UserFolder() / name)) {
            fs::copy_file(folder_ / "Default" / name, UserFolder() / name);
        }
    }
}

void SetProgramEnvironment(const std::map<std::string, std::string>& variables) {
    for (const auto& [name, value] : variables) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

// On time-out the result keeps its defaults, with `finished` false and no output, and the
// destructor of `running` kills the program. Check `finished` to tell this from a crash, which
// also gives exit code -1.
ProgramResult RunProgram(const fs::path& program, const QStringList& args,
                         std::chrono::milliseconds limit) {
    RunningProgram running(program, args);
    std::optional<ProgramResult> result = running.WaitForEnd(limit);
    return result ? *result : ProgramResult{};
}

RunningProgram::RunningProgram(const fs::path& program, const QStringList& args)
    : process_(std::make_unique<QProcess>()) {
    process_->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process_->start(QString::fromStdString(program.string()), args);
    started_ = process_->waitForStarted(10000);
}

RunningProgram::~RunningProgram() {
    if (Running()) {
        Kill();
    }
}

bool RunningProgram::Started() const {
    return started_;
}

qint64 RunningProgram::Pid() const {
    return process_->processId();
}

bool RunningProgram::Running() const {
    return process_->state() != QProcess::NotRunning;
}

// Reading the output empties the process's buffers, so a second call after the end returns empty
// `out` and `err`.
std::optional<ProgramResult> RunningProgram::WaitForEnd(std::chrono::milliseconds limit) {
    if (!WaitUntil([this] { return !Running(); }, limit)) {
        return std::nullopt;
    }
    ProgramResult result;
    result.finished = true;
    result.exitCode = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    result.out = process_->readAllStandardOutput().toStdString();
    result.err = process_->readAllStandardError().toStdString();
    return result;
}

void RunningProgram::Kill() {
    process_->kill();
    process_->waitForFinished(10000);
}

// Sends SIGTERM and returns at once; use WaitForEnd to learn whether the program obeyed.
void RunningProgram::Terminate() {
    process_->terminate();
}

std::optional<qint64> CheckerServerPid() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString name = QString::fromStdString(combus::ClassBusName(CLSID_UpdateChecker));
    if (bus == nullptr || !bus->isServiceRegistered(name).value()) {
        return std::nullopt;
    }
    // The owner may leave the bus between the check above and this call; the reply is then invalid
    // and counts as no server.
    const QDBusReply<uint> pid = bus->servicePid(name);
    if (!pid.isValid()) {
        return std::nullopt;
    }
    return static_cast<qint64>(pid.value());
}

bool ProcessAlive(qint64 pid) {
    // Signal 0 delivers nothing and just tests for the process. A zombie still passes, so its
    // state is read below.
    if (kill(static_cast<pid_t>(pid), 0) != 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line looks like "42 (name) S 1 ...", and the name may itself contain ")", so the last
    // one is used. For "42 (a) b) Z 1" the character two places after it is Z, and the process
    // counts as gone.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool KillCheckerServer() {
    const std::optional<qint64> pid = CheckerServerPid();
    if (!pid) {
        return true;
    }
    kill(static_cast<pid_t>(*pid), SIGKILL);
    // Waits for the process and not for its bus name, since the process may outlast its place on
    // the bus.
    return WaitUntil([&] { return !ProcessAlive(*pid); });
}

}  // namespace kavo::test
