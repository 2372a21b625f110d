#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "harness/Wait.h"

namespace kavo::test {

// A private copy of the program folder (Oskel, oskelctl, the shared libraries, "Default",
// "root.xml", "Oskel.tlb"), so that the per-user folder and "Tmp" that the server makes beside
// itself belong to one test.
class ProgramCopy {
  public:
    ProgramCopy();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path Oskel() const { return folder_ / "Oskel"; }
    std::filesystem::path Oskelctl() const { return folder_ / "oskelctl"; }
    // The per-user folder the programs of this copy use, and its files.
    std::filesystem::path UserFolder() const;
    std::filesystem::path DataFile() const { return UserFolder() / "data.xml"; }
    std::filesystem::path SettingsFile() const { return UserFolder() / "Tovel.ini"; }
    std::filesystem::path TmpFolder() const { return folder_ / "Tmp"; }
    // Fills the per-user folder from "Default" with `dataXml` as the data file (the shipped one
    // lists pages on the internet).
    void PrepareUserFolder(const std::string& dataXml) const;

  private:
    std::filesystem::path folder_;
};

struct ProgramResult {
    int exitCode = -1;
    bool finished = false;
    std::string out;
    std::string err;
};

// Sets variables in this process's environment, which the programs it starts (by hand or by
// COM activation) inherit.
void SetProgramEnvironment(const std::map<std::string, std::string>& variables);

// Runs a program to its end (killed after `limit`).
ProgramResult RunProgram(const std::filesystem::path& program, const QStringList& args,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

// A program left running while the test goes on; killed (SIGKILL) with the object.
class RunningProgram {
  public:
    RunningProgram(const std::filesystem::path& program, const QStringList& args);
    ~RunningProgram();

    bool Started() const;
    qint64 Pid() const;
    // Waits for the end while serving this thread's events; nullopt when it is still running.
    std::optional<ProgramResult> WaitForEnd(std::chrono::milliseconds limit);
    bool Running() const;
    void Kill();
    void Terminate();

  private:
    std::unique_ptr<QProcess> process_;
    bool started_ = false;
};

// A session bus of this test binary's own, so that test binaries run side by side each see only
// their own servers: started before anything in the process uses the bus, and its address put
// into the environment that this process and its programs use. False when no bus could start.
bool StartPrivateSessionBus();
void StopPrivateSessionBus();

// The process that owns the update checker's bus name, if any.
std::optional<qint64> CheckerServerPid();
// Whether a process of that id still runs (and is no zombie).
bool ProcessAlive(qint64 pid);
// Kills the process that owns the update checker's bus name, if any, and waits until it is
// gone; false when it still runs after the wait.
bool KillCheckerServer();

}  // namespace kavo::test
