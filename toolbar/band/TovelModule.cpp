#include "toolbar/band/TovelModule.h"

#include <atomic>
#include <mutex>

#include "common/UserFolder.h"

namespace kavo::tovel {

com::ModuleCount& TovelModule() {
    static com::ModuleCount module;
    return module;
}

namespace {
std::atomic<common::UserFolder*> g_userFolder{nullptr};
}

common::UserFolder& TovelUserFolder() {
    common::UserFolder* folder = g_userFolder.load();
    return folder != nullptr ? *folder : common::ProcessUserFolder();
}

void SetTovelUserFolder(common::UserFolder* folder) {
    g_userFolder = folder;
}

void AttachProcess() {
    static std::once_flag once;
    std::call_once(once, [] { (void)TovelUserFolder().Prepare(); });
}

}  // namespace kavo::tovel
