/*
 * Builds an engine::UpdateChecker on folders made for the test and answers requests for the
 * UpdateChecker class with that one object. OwnProgramFolder lays out the program folder, the user
 * folder is set up on it, and the settings, history and data file read their paths from these.
 * Tests reach the same parts directly, so they can fill the item list or look at the history
 * without going through COM. The constructor sets the toolbar's user folder and the class
 * registration, and the destructor takes both back, so two instances must not be alive at once.
 */
#pragma once

// An update checker made in the test process and registered as the class object of
// UpdateChecker, so that CoCreateInstance finds it as it would find Oskel's; with the user folder
// of a program folder of the test's own (the shipped Default folder copied into it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "interfaces/OskelLib.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/inet/UrlCache.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/AddressCache.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateChecker.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::search::test {

// Makes a fresh folder at each call, so tests do not see each other's files.
inline common::UserFolderContext OwnProgramFolder() {
    namespace fs = std::filesystem;
    common::UserFolderContext context;
    context.programFolder = kavo::test::MakeTempDir("program");
    context.userName = "tester";
    context.executableFolder = context.programFolder;
    const char* shipped = std::getenv("KAVO_PROGRAM_DIR");
    EXPECT_NE(shipped, nullptr);
    // Without options fs::copy takes the files directly inside Default and does not go down into
    // its subfolders. It throws when the source is missing, which also ends a run whose variable
    // is not set.
    fs::copy(fs::path(shipped != nullptr ? shipped : "") / "Default",
             context.programFolder / "Default");
    kavo::test::WriteFile(context.programFolder / "root.xml",
                          "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n");
    return context;
}

class InProcessChecker {
  public:
    InProcessChecker() {
        tovel::SetTovelUserFolder(&folder_);
        EXPECT_TRUE(folder_.Prepare());
        kavo::test::WriteFile(folder_.Folder() / "data.xml",
                              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n");
        engine::UpdateCheckerContext context{items_,
                                             settings_,
                                             dataFile_,
                                             history_,
                                             urlCache_,
                                             folder_.Folder() / "AllowUrl.txt",
                                             kavo::test::MakeTempDir("Tmp")};
        // Ticks an hour apart and a connection that is reported as down keep the engine from
        // starting checks of its own while a test runs.
        context.engine.tickInterval = std::chrono::hours(1);
        context.engine.connected = [] { return false; };
        context.engine.addressCache = &addresses_;
        checker_ = com::MakeComObject<engine::UpdateChecker>(std::move(context));
        // The factory hands out the existing object and makes no new one, so each client shares
        // the checker that the test holds. The lambda captures `this`, so the registration must
        // not outlive the object.
        auto factory = com::MakeComObject<com::ClassFactory>(module_, [this]() {
            com::ComPtr<com::IUnknown> unknown;
            (void)checker_->QueryInterface(com::IUnknown::iid, unknown.ReleaseAndGetVoidAddress());
            return unknown;
        });
        EXPECT_EQ(com::CoRegisterClassObject(CLSID_UpdateChecker, factory.Get(),
                                             com::CLSCTX_INPROC_SERVER, com::REGCLS_MULTIPLEUSE,
                                             &cookie_),
                  com::S_OK);
    }
    // The order matters. Revoking first stops new clients from asking the factory for checker_;
    // the sinks are then cut off before the checker is let go. The toolbar's pointer is cleared
    // last, while folder_ still exists.
    ~InProcessChecker() {
        (void)com::CoRevokeClassObject(cookie_);
        checker_->DisconnectAllSinks();
        checker_ = nullptr;
        tovel::SetTovelUserFolder(nullptr);
    }
    // A copy would share the cookie, and the factory and the toolbar would still point at the
    // first object.
    InProcessChecker(const InProcessChecker&) = delete;
    InProcessChecker& operator=(const InProcessChecker&) = delete;

    // Puts the item straight into the list, without a check, and returns the shared reference so
    // that a test can go on changing it.
    engine::TargetItemRef AddItem(const std::string& name, const std::string& url) {
        engine::TargetItemRef item = engine::MakeTargetItem();
        item->name = name;
        item->targetUrl = url;
        item->status = engine::ItemStatus::NotUpdated;
        items_.Append(item);
        return item;
    }

    engine::UpdateChecker& Checker() { return *checker_; }
    common::UserFolder& Folder() { return folder_; }
    engine::SearchHistory& History() { return history_; }

  private:
    // Members are built in this order and depend on it: folder_ needs context_, dataFile_ needs
    // boxes_ and context_, and settings_ needs folder_, items_ and dataFile_. The checker comes
    // after the parts it is given.
    common::UserFolderContext context_ = OwnProgramFolder();
    common::UserFolder folder_{context_};
    engine::ItemList items_;
    ui::MessageBoxRecorder boxes_;
    engine::TargetDataFile dataFile_{boxes_, context_.programFolder / "root.xml", 9 * 3600};
    engine::OskelSettings settings_{{folder_, items_, dataFile_, [] { return std::nullopt; }}};
    // The path is asked for at each use and not here, because folder_ is prepared only later, in
    // the constructor's body.
    engine::SearchHistory history_{[this] { return folder_.GeneralSettingsFile(); }};
    inet::UrlCache urlCache_{kavo::test::MakeTempDir("cache")};
    engine::AddressCache addresses_;
    com::ModuleCount module_;
    com::ComPtr<engine::UpdateChecker> checker_;
    std::uint32_t cookie_ = 0;
};

}  // namespace kavo::search::test
