#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/ui/MessageBox.h"
#include "server/shell/ServerLifetime.h"
#include "server/shell/TempFolder.h"

namespace kavo::common {
class UserFolder;
}
namespace kavo::file {
class FolderLock;
}
namespace kavo::engine {
class SettingsWindowSeam;
class UpdateChecker;
}  // namespace kavo::engine

namespace kavo::shell {

// What a serving process is run with; the defaults are the product's. The Oskel program takes
// the two times from KAVO_OSKEL_LINGER_MS and KAVO_OSKEL_END_WAIT_MS, which only tests set.
struct ServerOptions {
    // How long the server stays after its last client has gone.
    std::chrono::milliseconds linger{300000};
    // The pause at the end, after everything is saved and the bus names are given up.
    std::chrono::milliseconds endWait{2000};
    // The check engine's tick (benchmarks shorten it to measure many checks in little time).
    std::chrono::milliseconds tick{1000};
    // How long the rest of the end may take at most (beyond endWait).
    std::chrono::milliseconds shutdownLimit{30000};

    // The defaults, with the times taken from the environment where it sets them to a whole
    // number of milliseconds (KAVO_OSKEL_LINGER_MS, _END_WAIT_MS, _TICK_MS; anything else keeps
    // the default).
    static ServerOptions FromEnvironment();
};

// The serving Oskel process ("-Embedding"): prepares the per-user and temporary folders, starts
// the monitor thread, builds and publishes the class objects (UpdateChecker, UpdateItem,
// UpdateItemCollection) on the session bus, announces the monitor window, and runs the event
// loop until the monitor thread ends it, the settings window closes with no client, or a
// stopping signal comes. Then it revokes the classes, saves settings and data, deletes the
// temporary folder and ends. A process that finds another one serving the checker, or holding the
// per-user folder's lock (a server on another bus), leaves at once without saving or deleting
// anything. When the session bus goes away it saves and ends at once. Lives on the main thread,
// under a QApplication.
class OskelServer {
  public:
    OskelServer(common::UserFolder& folder, ui::MessageBoxService& messages,
                ServerOptions options = {});
    ~OskelServer();
    OskelServer(const OskelServer&) = delete;
    OskelServer& operator=(const OskelServer&) = delete;

    // Serves until the end; the process's exit code.
    int Run();

    // The end-of-session work: saves settings and data, deletes the temporary folder. The process
    // keeps running.
    void SaveAndRemoveTemp();
    // Asks the event loop to end (the orderly end follows in Run).
    void Quit();

    // The settings window: attached to the checker and watched by the lifetime (null detaches).
    // The server makes its own at start when the program has one; tests attach theirs.
    void AttachSettingsWindow(engine::SettingsWindowSeam* window);
    // The user closed the settings window: with no client the process ends at once.
    void SettingsWindowClosed();

    engine::UpdateChecker* checker() const;
    const TempFolder& tempFolder() const { return tempFolder_; }
    ServerLifetime& lifetime() { return *lifetime_; }

  private:
    struct Parts;
    struct Registration {
        std::uint32_t cookie = 0;
        com::ComPtr<com::IUnknown> classObject;
    };

    // How the serving ends: after serving, with the user's files saved and the temporary folder
    // deleted; or, when it never served (another server has the checker or the folder) and at
    // destruction, leaving every file as it is.
    enum class Ending { Orderly, WithoutTouchingFiles };

    // Takes the folder, builds and publishes the classes; false when another server serves.
    bool Start();
    // Runs the event loop until something asks the process to end.
    void Serve();
    // The one teardown: stops the monitor, revokes the classes, closes the windows, then (on an
    // orderly end) saves, and releases the class objects. Safe to call more than once.
    void ShutDown(Ending ending);
    bool AnotherServerRuns() const;
    bool RegisterClassObjects();
    void RevokeClassObjects();
    void ReleaseClassObjects();
    long CheckerClientReferences() const;
    void OnStopSignal(int signalNumber);

    common::UserFolder& folder_;
    ui::MessageBoxService& messages_;
    ServerOptions options_;
    TempFolder tempFolder_;
    std::unique_ptr<ServerLifetime> lifetime_;
    std::unique_ptr<Parts> parts_;
    // Held for the whole serving life.
    std::unique_ptr<file::FolderLock> folderLock_;
    std::vector<Registration> registrations_;
    // The checker as the monitor thread reads its reference count; null when there is none.
    std::atomic<com::IUnknown*> watchedChecker_{nullptr};
    long checkerBaseline_ = 0;
};

}  // namespace kavo::shell
