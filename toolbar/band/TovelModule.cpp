#include "toolbar/band/TovelModule.h"

#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "common/UserFolder.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/ui/RegisteredMessage.h"
#include "toolbar/band/TovelProcess.h"

namespace kavo::tovel {

com::ModuleCount& TovelModule() {
    static com::ModuleCount module;
    return module;
}

namespace {
std::atomic<common::UserFolder*> g_userFolder{nullptr};

// Stops the process timer when the library is unloaded: its code goes with the library.
struct ProcessTimer {
    QPointer<QTimer> timer;
    ~ProcessTimer() { delete timer.data(); }
} g_processTimer;
}  // namespace

common::UserFolder& TovelUserFolder() {
    common::UserFolder* folder = g_userFolder.load();
    return folder != nullptr ? *folder : common::ProcessUserFolder();
}

void SetTovelUserFolder(common::UserFolder* folder) {
    g_userFolder = folder;
}

void AttachProcess(std::function<void()> tick) {
    static std::once_flag once;
    std::call_once(once, [&tick] {
        TovelProcess();  // the process-wide state exists before any window's toolbar
        // Each toolbar's creation asks again and tells the user when the folder is still missing.
        IgnoreFailure(TovelUserFolder().Prepare(), "the toolbar's creation shows the failure");
        if (tick && QCoreApplication::instance() != nullptr) {
            auto* timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
            timer->start(kProcessTimerMs);
            g_processTimer.timer = timer;
        }
    });
}

}  // namespace kavo::tovel
