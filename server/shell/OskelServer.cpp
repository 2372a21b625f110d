#include "server/shell/OskelServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QString>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/UserFolder.h"
#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/LocalServer.h"
#include "platform/file/AtomicFile.h"
#include "platform/file/FolderLock.h"
#include "platform/file/PlatformDir.h"
#include "platform/inet/UrlCache.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateChecker.h"
#include "server/engine/UpdateItem.h"
#include "server/engine/UpdateItemCollection.h"
#include "server/shell/ClassTable.h"
#include "server/shell/FreedesktopNotifier.h"
#include "server/shell/MonitorWindow.h"
#include "server/shell/ServerFactories.h"
#include "server/shell/SessionSignals.h"
#include "server/shell/SettingsWindowFactory.h"

namespace kavo::shell {

namespace {

std::chrono::milliseconds MillisecondsFromEnvironment(const char* name,
                                                      std::chrono::milliseconds fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return fallback;
    }
    const std::string_view value(text);
    long long ms = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec != std::errc() || end != value.data() + value.size() || ms < 0) {
        return fallback;
    }
    return std::chrono::milliseconds(ms);
}

// The event loop's end, asked for from any thread.
void PostQuit() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) {
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
}

// A step that failed without stopping the server. The server's standard streams are /dev/null
// when COM starts it; run by hand, the note reaches the terminal.
void NoteFailure(const char* what) {
    std::fprintf(stderr, "Oskel: %s\n", what);
}

// Ends the process when the teardown has not finished within its limit.
class ShutdownWatchdog {
  public:
    explicit ShutdownWatchdog(std::chrono::milliseconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::_Exit(0);
              }
          }) {}
    ~ShutdownWatchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

template <typename T>
com::ComPtr<com::IUnknown> UnknownOf(const com::ComPtr<T>& object) {
    com::ComPtr<com::IUnknown> unknown;
    if (object) {
        IgnoreFailure(
            object->QueryInterface(com::IUnknown::iid, unknown.ReleaseAndGetVoidAddress()),
            "every object answers IUnknown");
    }
    return unknown;
}

}  // namespace

ServerOptions ServerOptions::FromEnvironment() {
    ServerOptions options;
    options.linger = MillisecondsFromEnvironment("KAVO_OSKEL_LINGER_MS", options.linger);
    options.endWait = MillisecondsFromEnvironment("KAVO_OSKEL_END_WAIT_MS", options.endWait);
    options.tick = MillisecondsFromEnvironment("KAVO_OSKEL_TICK_MS", options.tick);
    if (options.tick.count() == 0) {
        options.tick = ServerOptions{}.tick;
    }
    return options;
}

// What the serving process is made of. The checker refers to the records above it, so they are
// declared first and outlive it.
struct OskelServer::Parts {
    Parts(common::UserFolder& folder, ui::MessageBoxService& messages)
        : dataFile(messages, folder.DataTemplateFile()),
          settings({folder, items, dataFile}),
          history([&folder] { return folder.GeneralSettingsFile(); }) {}

    engine::ItemList items;
    engine::TargetDataFile dataFile;
    engine::OskelSettings settings;
    engine::SearchHistory history;
    inet::UrlCache urlCache;

    // The checker as its factory built it (the factory holds it); null when the build failed.
    engine::UpdateChecker* checker = nullptr;
    std::unique_ptr<MonitorWindow> monitor;
    std::unique_ptr<SessionSignals> signals;
    std::unique_ptr<combus::LocalServer> bus;
    std::unique_ptr<engine::SettingsWindowSeam> settingsWindow;
    std::unique_ptr<FreedesktopNotifier> notifier;
};

OskelServer::OskelServer(common::UserFolder& folder, ui::MessageBoxService& messages,
                         ServerOptions options)
    : folder_(folder),
      messages_(messages),
      options_(options),
      tempFolder_(folder.UserRoot()),
      parts_(std::make_unique<Parts>(folder, messages)) {
    LifetimeOptions lifetime;
    lifetime.linger = options_.linger;
    lifetime_ = std::make_unique<ServerLifetime>(PostQuit, lifetime);
    // Every reference a client holds on the checker is one lock of the server: the checker's own
    // count above what the server holds itself.
    lifetime_->AddWatchedCount([this] { return CheckerClientReferences(); });
}

OskelServer::~OskelServer() {
    ShutDown(Ending::WithoutTouchingFiles);
}

bool OskelServer::AnotherServerRuns() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const QString name = QString::fromStdString(combus::ClassBusName(CLSID_UpdateChecker));
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
    return owner.isValid() && !owner.value().isEmpty() && owner.value() != bus.baseService();
}

int OskelServer::Run() {
    if (Start()) {
        Serve();
        ShutDown(Ending::Orderly);
    } else {
        ShutDown(Ending::WithoutTouchingFiles);
    }
    return 0;
}

bool OskelServer::Start() {
    // A second process started by hand (or by a racing activation) leaves the first one alone:
    // it must neither load nor save the user's files.
    if (AnotherServerRuns()) {
        return false;
    }
    // One server a per-user folder, whatever bus it is on: a second one (on another bus) leaves
    // before it reads or writes anything there.
    std::error_code made;
    std::filesystem::create_directories(folder_.Folder(), made);
    folderLock_ = file::FolderLock::TryTake(folder_.Folder());
    if (!folderLock_) {
        return false;
    }
    // What interrupted saves of earlier runs left behind (the stand-ins' folder holds the
    // registry hives, saved the same way); what cannot be removed now is tried at the next start.
    file::RemoveStaleTemporaries(folder_.Folder());
    file::RemoveStaleTemporaries(file::PlatformDir());
    // The set-up's result does not stop the server: without the folder the settings fall back to
    // the file beside the program.
    if (!folder_.Prepare()) {
        NoteFailure(
            "the per-user folder could not be set up; the settings beside the program apply");
    }
    // Without it the checks save nothing of their own in the temporary folder.
    if (!tempFolder_.Create()) {
        NoteFailure("the temporary folder could not be made");
    }

    // Objects that clients pass in (an item given to a collection) answer their interfaces here.
    RegisterOskelProxies();
    parts_->monitor = std::make_unique<MonitorWindow>([this] { SaveAndRemoveTemp(); });
    // Without the monitor thread the server ends only when asked (the stop signal, the end of
    // the session, the bus going away), not after the linger.
    if (!lifetime_->StartMonitor()) {
        NoteFailure("the monitor thread could not be started");
    }

    // On a failure the classes registered so far stay: the process serves what it could build.
    if (!RegisterClassObjects()) {
        NoteFailure("not every class could be registered");
    }
    parts_->bus = std::make_unique<combus::LocalServer>();
    parts_->bus->SetReferencesChangedHandler([this] { lifetime_->Recount(); });
    // Without its bus nobody can reach the server again: save and end now, not after the linger.
    parts_->bus->SetBusLostHandler([this] {
        SaveAndRemoveTemp();
        Quit();
    });
    if (parts_->bus->PublishRegisteredClasses() == combus::CO_E_BUS_NAME_TAKEN) {
        // Another server won the race for the bus name: end without touching the files.
        return false;
    }
    if (parts_->checker != nullptr) {
        parts_->settingsWindow = MakeSettingsWindow(
            {parts_->items, parts_->settings, folder_, tempFolder_.path(), messages_},
            [this] { SettingsWindowClosed(); });
        if (parts_->settingsWindow) {
            AttachSettingsWindow(parts_->settingsWindow.get());
        }
        // No client can have reached the checker yet: requests are served by the event loop.
        const long held = static_cast<long>(parts_->checker->AddRef()) - 1;
        parts_->checker->Release();
        checkerBaseline_ = held;
        watchedChecker_.store(static_cast<IUpdateChecker*>(parts_->checker));
    }

    parts_->signals = std::make_unique<SessionSignals>([this](int s) { OnStopSignal(s); });
    // Without the handlers a stopping signal ends the process as the system does, unsaved.
    if (!parts_->signals->Install()) {
        NoteFailure("the stopping signals could not be caught");
    }
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The server decides its own end: closing the settings window is no reason by itself.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // The desktop's end of session: the same save as the monitor window's message.
        QObject::connect(gui, &QGuiApplication::commitDataRequest, gui,
                         [this](QSessionManager&) { SaveAndRemoveTemp(); });
    }
    return true;
}

void OskelServer::Serve() {
    QCoreApplication::exec();
}

void OskelServer::ShutDown(Ending ending) {
    // The orderly end is bounded whatever the bus or a client does: past its limit the process
    // ends as it is (settings and data are saved first thing below, or were at the stop signal).
    std::optional<ShutdownWatchdog> watchdog;
    if (ending == Ending::Orderly) {
        watchdog.emplace(options_.endWait + options_.shutdownLimit);
    }
    lifetime_->StopMonitor();
    watchedChecker_.store(nullptr);
    RevokeClassObjects();
    if (parts_->bus) {
        parts_->bus->RevokeAll();
    }
    parts_->monitor.reset();
    parts_->signals.reset();
    AttachSettingsWindow(nullptr);
    parts_->settingsWindow.reset();
    if (ending == Ending::Orderly) {
        if (!parts_->settings.SaveSettings()) {
            NoteFailure("the settings could not be saved; the files keep the last saved ones");
        }
        parts_->items.ReplaceAll({});
        tempFolder_.Delete();
        std::this_thread::sleep_for(options_.endWait);
    }
    ReleaseClassObjects();
}

bool OskelServer::RegisterClassObjects() {
    for (const OskelClass& c : kOskelClasses) {
        com::ComPtr<com::IUnknown> classObject;
        if (c.clsid == CLSID_UpdateChecker) {
            auto factory = com::MakeComObject<SingleInstanceFactory>(
                *lifetime_, [this](com::ComPtr<com::IUnknown>* object) {
                    engine::UpdateCheckerContext context{
                        parts_->items,     parts_->settings, parts_->dataFile,
                        parts_->history,   parts_->urlCache, folder_.Folder() / "AllowUrl.txt",
                        tempFolder_.path()};
                    context.module = &lifetime_->objects();
                    context.engine.tickInterval = options_.tick;
                    if (!parts_->notifier) {
                        parts_->notifier = std::make_unique<FreedesktopNotifier>();
                    }
                    context.notifier = parts_->notifier.get();
                    auto checker = com::MakeComObject<engine::UpdateChecker>(std::move(context));
                    parts_->checker = checker.Get();
                    *object = UnknownOf(checker);
                    return com::S_OK;
                });
            classObject = UnknownOf(factory);
        } else if (c.clsid == CLSID_UpdateItem) {
            classObject = UnknownOf(com::MakeComObject<ObjectFactory>(*lifetime_, [this] {
                return UnknownOf(com::MakeComObject<engine::UpdateItem>(&lifetime_->objects()));
            }));
        } else {
            classObject = UnknownOf(com::MakeComObject<ObjectFactory>(*lifetime_, [this] {
                return UnknownOf(
                    com::MakeComObject<engine::UpdateItemCollection>(&lifetime_->objects()));
            }));
        }
        Registration registration;
        const com::HRESULT hr =
            com::CoRegisterClassObject(c.clsid, classObject.Get(), com::CLSCTX_LOCAL_SERVER,
                                       com::REGCLS_MULTIPLEUSE, &registration.cookie);
        if (com::FAILED(hr)) {
            return false;
        }
        registration.classObject = std::move(classObject);
        registrations_.push_back(std::move(registration));
    }
    return true;
}

void OskelServer::RevokeClassObjects() {
    for (Registration& r : registrations_) {
        if (r.cookie == 0) {
            continue;
        }
        const com::HRESULT hr = com::CoRevokeClassObject(r.cookie);
        r.cookie = 0;
        if (com::FAILED(hr)) {
            break;
        }
    }
}

void OskelServer::ReleaseClassObjects() {
    if (parts_->checker != nullptr) {
        // Sinks of clients may hold the checker in turn.
        parts_->checker->DisconnectAllSinks();
    }
    if (parts_->bus) {
        parts_->bus->DisconnectClients();
        parts_->bus.reset();
    }
    registrations_.clear();
    parts_->checker = nullptr;
}

long OskelServer::CheckerClientReferences() const {
    com::IUnknown* checker = watchedChecker_.load();
    if (checker == nullptr) {
        return 0;
    }
    const long count = static_cast<long>(checker->AddRef()) - 1;
    checker->Release();
    return count > checkerBaseline_ ? count - checkerBaseline_ : 0;
}

void OskelServer::SaveAndRemoveTemp() {
    if (!parts_->settings.SaveSettings()) {
        NoteFailure("the settings could not be saved; the files keep the last saved ones");
    }
    tempFolder_.Delete();
}

void OskelServer::Quit() {
    PostQuit();
}

void OskelServer::OnStopSignal(int /*signalNumber*/) {
    // Save at once: whoever stops the process may not wait for the orderly end.
    SaveAndRemoveTemp();
    Quit();
}

void OskelServer::AttachSettingsWindow(engine::SettingsWindowSeam* window) {
    if (parts_->checker != nullptr) {
        parts_->checker->SetSettingsWindow(window);
    }
    lifetime_->WatchSettingsWindow(window);
}

void OskelServer::SettingsWindowClosed() {
    if (lifetime_->SettingsWindowClosed()) {
        Quit();
    }
}

engine::UpdateChecker* OskelServer::checker() const {
    return parts_->checker;
}

}  // namespace kavo::shell
