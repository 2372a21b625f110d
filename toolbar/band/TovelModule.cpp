#include "toolbar/band/TovelModule.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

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

namespace {

struct ClassCreators {
    std::mutex mutex;
    std::vector<std::pair<com::GUID, ClassCreator>> table;
};

ClassCreators& Creators() {
    static ClassCreators creators;
    return creators;
}

}  // namespace

void SetClassCreator(const com::GUID& clsid, ClassCreator creator) {
    ClassCreators& creators = Creators();
    std::lock_guard lock(creators.mutex);
    for (auto& [id, existing] : creators.table) {
        if (id == clsid) {
            existing = creator;
            return;
        }
    }
    creators.table.emplace_back(clsid, creator);
}

ClassCreator ClassCreatorOf(const com::GUID& clsid) {
    ClassCreators& creators = Creators();
    std::lock_guard lock(creators.mutex);
    for (const auto& [id, creator] : creators.table) {
        if (id == clsid) {
            return creator;
        }
    }
    return nullptr;
}

void AttachProcess() {
    static std::once_flag once;
    std::call_once(once, [] { (void)TovelUserFolder().Prepare(); });
}

}  // namespace kavo::tovel
