#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "interfaces/IOskelControl.h"
#include "interfaces/IUpdateChecker.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "server/engine/AllowList.h"
#include "server/engine/CheckEngine.h"
#include "server/engine/DesktopNotifier.h"
#include "server/engine/EventSink.h"
#include "server/engine/SettingsWindowSeam.h"

namespace kavo::inet {
class UrlCache;
}
namespace kavo::regexp {
class RegExp;
}

namespace kavo::engine {

class OskelSettings;
class SearchHistory;
class TargetDataFile;

// What the checker object works with. The server builds one from its process-wide parts; tests
// build their own. References must outlive the checker.
struct UpdateCheckerContext {
    ItemList& items;
    // Loaded at construction (section "Oskel" and the data file), then handed the engine.
    OskelSettings& settings;
    // Saves the data file when a client asks for its path while items changed.
    TargetDataFile& dataFile;
    SearchHistory& history;
    // The browser cache the page an opened item shows is read back from.
    const inet::UrlCache& urlCache;
    // "AllowUrl.txt" in the user folder.
    std::filesystem::path allowListFile;
    // The server's "Tmp" folder, where GetTmpFileName makes names.
    std::filesystem::path tmpFolder;
    // Tick interval, clock, connected test, address cache of the engine.
    CheckEngineOptions engine = {};
    // The settings window; null: none yet (SetSettingsWindow attaches one later).
    SettingsWindowSeam* settingsWindow = nullptr;
    // The server's count of live objects, locked by every snapshot handed out; may be null.
    com::ModuleCount* module = nullptr;
    // Tells the desktop about pages found updated (setting Notify); null: nobody.
    DesktopNotifier* notifier = nullptr;
};

// The class UpdateChecker: the one object of the server process through which every toolbar and
// script reaches the watched pages (IUpdateChecker), and the source of their events
// (_IUpdateCheckerEvents, one connection point). Events are fired synchronously, to every sink in
// connection order; a sink may call back into the checker while it is being told.
class UpdateChecker final
    : public com::DispatchObject<UpdateChecker, IUpdateChecker, com::IConnectionPointContainer>,
      private EventSink {
  public:
    explicit UpdateChecker(UpdateCheckerContext context);

    static const com::DispatchTable<UpdateChecker>& DispatchMembers();

    // The engine, for the settings window (pausing and resuming checks) and the server.
    CheckEngine& engine() { return *engine_; }
    AllowList& allowList() { return allowList_; }
    regexp::RegExp& regExp() { return *regexp_; }
    // Attaches the settings window (null: none). It is not owned.
    void SetSettingsWindow(SettingsWindowSeam* window);
    // Releases every connected sink (at the server's end: sinks may hold the checker in turn).
    void DisconnectAllSinks() { events_.UnadviseAll(); }

    // IUpdateChecker
    com::HRESULT ShowSettingDlg() override;
    com::HRESULT get_IsAllChecking(std::int32_t* out) override;
    com::HRESULT SendKavoEvent(std::int32_t id, std::int32_t param) override;
    com::HRESULT IsDenyURL(const com::Bstr& url, std::int32_t* out) override;
    com::HRESULT IsDenyTitle(const com::Bstr& title, std::int32_t* out) override;
    com::HRESULT AddDenyURL(const com::Bstr& url) override;
    com::HRESULT ReloadDenyList() override;
    com::HRESULT StartAllCheck() override;
    com::HRESULT StartCheck() override;
    com::HRESULT StopCheck() override;
    com::HRESULT get_IsChecking(std::int32_t* out) override;
    com::HRESULT get_UpdateItemCount(std::int32_t* out) override;
    com::HRESULT NavigateComplete(const com::Bstr& url) override;
    com::HRESULT AddDenyTitle(const com::Bstr& title) override;
    com::HRESULT get_StatusFilePath(com::Bstr* out) override;
    com::HRESULT get_IsShowSettingWnd(std::int32_t* out) override;
    com::HRESULT AddNewItem(const com::Bstr& name, const com::Bstr& targetUrl,
                            const com::Bstr& openUrl) override;
    com::HRESULT get_IsShowPropertySheet(std::int32_t* out) override;
    com::HRESULT get_UpdateItems(IUpdateItemCollection** out) override;
    com::HRESULT get_Items(IUpdateItemCollection** out) override;
    com::HRESULT get_ItemOpenUrl(const com::Bstr& name, com::Bstr* out) override;
    // E_INVALIDARG for an extension holding a path separator; E_FAIL when the folder cannot take
    // a new name.
    com::HRESULT GetTmpFileName(const com::Bstr& extension, com::Bstr* out) override;
    com::HRESULT get_DisplayStatus(std::int32_t* out) override;
    com::HRESULT IsAllowUrl(const com::Bstr& url, std::int32_t* out) override;
    com::HRESULT AddAllowUrl(const com::Bstr& url) override;
    com::HRESULT ReloadAllowList() override;
    com::HRESULT InsertSearchHistory(const com::Bstr& key) override;
    com::HRESULT get_SearchHistory(com::IUnknown** out) override;

    // The members of IOskelControl, reached by dispatch identifier only (the object's IDispatch
    // serves both interfaces; clients wrap it with MakeOskelControlProxy).
    // UpdateCheckerControl.cpp.
    com::HRESULT AddItem(const com::Bstr& url, const com::Bstr& name);
    com::HRESULT RemoveItem(const com::Bstr& name);
    com::HRESULT OpenItem(const com::Bstr& name, com::Bstr* url);
    com::HRESULT get_ItemReasons(com::Bstr* out);

    // IConnectionPointContainer
    com::HRESULT FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** point) override;

  private:
    ~UpdateChecker() override;

    // EventSink: the engine's announcements.
    void OnLevelUpdate(std::int32_t level) override;
    void OnAllCheckDone(std::int32_t updatedCount) override;

    com::HRESULT Snapshot(bool updatedOnly, IUpdateItemCollection** out);
    // One desktop notification naming the pages found updated since the last one.
    void NotifyUpdates();
    // The first item whose name or short name is `name` (CP932); null when none.
    TargetItemRef FindByName(const std::string& name) const;
    // What NavigateComplete does for the items opened at `url` (CP932).
    void MarkOpened(const std::string& url);
    SettingsWindowSeam& Window();

    UpdateCheckerContext context_;
    AllowList allowList_;
    std::unique_ptr<regexp::RegExp> regexp_;
    std::unique_ptr<CheckEngine> engine_;
    com::DispatchConnectionPoint events_{*this, _IUpdateCheckerEvents::iid};
    NoSettingsWindow noWindow_;
};

}  // namespace kavo::engine
