/*
 * Builds a working update checker around a test's user folder and serves it through COM activation
 * in the same process. The constructor prepares the folder, writes an empty data file, fills the
 * checker's context from the stores in State, and registers a class factory that hands out that
 * one checker. Items added through AddItem go into the list the context was built from, so the
 * checker and the test look at the same items. The destructor undoes this in order: registration,
 * event sinks, checker, and then the stores.
 */
#include "tests/support/InProcessChecker.h"

#include <gtest/gtest.h>

#include <chrono>

#include "harness/TestEnvironment.h"
#include "interfaces/OskelLib.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/inet/UrlCache.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/AddressCache.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateChecker.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

const char kEmptyData[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

}  // namespace

struct InProcessChecker::State {
    explicit State(common::UserFolder& f) : folder(f) {}
    // Held by reference, so the caller's UserFolder must outlive this object.
    common::UserFolder& folder;
    // Members are initialised in declaration order: the item list and data file come before the
    // settings, whose initialiser takes them.
    engine::ItemList items;
    ui::MessageBoxRecorder boxes;
    engine::TargetDataFile dataFile{boxes, folder.ProgramFolder() / "root.xml", 9 * 3600};
    engine::OskelSettings settings{{folder, items, dataFile, [] { return std::nullopt; }}};
    engine::SearchHistory history{[this] { return folder.GeneralSettingsFile(); }};
    inet::UrlCache urlCache{MakeTempDir("cache")};
    engine::AddressCache addresses;
    com::ModuleCount module;
    com::ComPtr<engine::UpdateChecker> checker;
    std::uint32_t cookie = 0;
};

InProcessChecker::InProcessChecker(common::UserFolder& folder)
    : state_(std::make_unique<State>(folder)) {
    EXPECT_TRUE(folder.Prepare());
    WriteFile(folder.Folder() / "data.xml", kEmptyData);
    State& s = *state_;
    engine::UpdateCheckerContext context{s.items,           s.settings,
                                         s.dataFile,        s.history,
                                         s.urlCache,        folder.Folder() / "AllowUrl.txt",
                                         MakeTempDir("Tmp")};
    // The long tick and the "not connected" answer keep the checker from fetching by itself while
    // a test runs.
    context.engine.tickInterval = std::chrono::hours(1);
    context.engine.connected = [] { return false; };
    context.engine.addressCache = &s.addresses;
    s.checker = com::MakeComObject<engine::UpdateChecker>(std::move(context));
    // Each activation yields another reference to the same checker, so what a toolbar does to it
    // can be read back through Checker().
    auto factory = com::MakeComObject<com::ClassFactory>(s.module, [&s] {
        com::ComPtr<com::IUnknown> unknown;
        EXPECT_EQ(s.checker->QueryInterface(com::IUnknown::iid, unknown.ReleaseAndGetVoidAddress()),
                  com::S_OK);
        return unknown;
    });
    EXPECT_EQ(
        com::CoRegisterClassObject(CLSID_UpdateChecker, factory.Get(), com::CLSCTX_INPROC_SERVER,
                                   com::REGCLS_MULTIPLEUSE, &s.cookie),
        com::S_OK);
}

InProcessChecker::~InProcessChecker() {
    // Revoking first means that no new client can obtain the checker while its sinks are being
    // dropped.
    IgnoreFailure(com::CoRevokeClassObject(state_->cookie), "on the way out");
    state_->checker->DisconnectAllSinks();
    state_->checker = nullptr;
}

engine::UpdateChecker& InProcessChecker::Checker() {
    return *state_->checker;
}

engine::SearchHistory& InProcessChecker::History() {
    return state_->history;
}

// The returned reference shares the appended item: a test may still set further fields or watch
// its status change.
engine::TargetItemRef InProcessChecker::AddItem(const std::string& name, engine::ItemStatus status,
                                                std::int32_t level, const std::string& url) {
    engine::TargetItemRef item = engine::MakeTargetItem();
    item->name = name;
    item->targetUrl = url;
    item->status = status;
    item->level = level;
    state_->items.Append(item);
    return item;
}

}  // namespace kavo::test
