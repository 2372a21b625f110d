/*
 * Answers the automation calls about the watched pages: starting and stopping checks, reporting
 * states, recording opened pages and handing out snapshots of the list. Calls are passed on to the
 * check engine, the settings window or the stores held in context_, with texts converted between
 * UTF-16 and the items' CP932 on the way. Control also runs the other way: the engine reports to
 * this object as its event sink, and a report becomes a desktop notice and events for the
 * connected clients. Opening a page marks the list dirty, and the data file is brought up to date
 * when a client asks for its path.
 */
#include "server/engine/UpdateChecker.h"

#include <algorithm>
#include <vector>

#include "platform/com/IgnoreFailure.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/Services.h"
#include "server/engine/BrowserCacheRefresh.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/TmpFileName.h"
#include "server/engine/UpdateItemCollection.h"
#include "server/engine/UpdateNotice.h"

namespace kavo::engine {

using com::Bstr;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

namespace {

// Items keep their texts in CP932, so incoming strings pass through here before they are compared
// with or stored in one.
std::string Ansi(const Bstr& text) {
    return text::WideToAnsi(text.Value());
}

Bstr Wide(std::string_view ansi) {
    return Bstr(text::AnsiToWide(ansi));
}

// Shared ending of the numeric getters: the value is already computed when `out` is tested, and a
// null `out` gives E_POINTER with nothing written.
HRESULT PutLong(std::int32_t* out, std::int32_t value) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = value;
    return S_OK;
}

}  // namespace

// The allow list takes its path from context_ because the parameter has been moved from by then,
// so context_ must be declared before allowList_ in the class. The engine is created after the
// settings are loaded and attached to them last, when its event sink is in place.
UpdateChecker::UpdateChecker(UpdateCheckerContext context)
    : context_(std::move(context)),
      allowList_(context_.allowListFile),
      regexp_(regexp::CreateRegExp()) {
    // A failed data-file load has shown its message; the checker still serves what it has.
    IgnoreFailure(context_.settings.LoadSettings(), "the checker serves what it has");
    CheckEngineOptions options = context_.engine;
    // Replaces whatever time-out the context supplied, in the copy alone; context_.engine keeps
    // its own value.
    options.timeOut = 300;
    engine_ = std::make_unique<CheckEngine>(context_.items, std::move(options));
    engine_->SetEventSink(this);
    allowList_.Load();
    context_.history.Load();
    context_.settings.AttachEngine(engine_.get());
}

UpdateChecker::~UpdateChecker() {
    // The settings hold a plain pointer to the engine, so it is withdrawn before the engine is
    // destroyed. The engine in turn goes before the event connections, since it has this object as
    // its sink and may report to it until then.
    context_.settings.AttachEngine(nullptr);
    engine_.reset();
    regexp_.reset();
    events_.UnadviseAll();
}

// Ties each member's name and dispatch id to its method. The table is built on the first call and
// shared by all instances. The item-editing members and ItemReasons take their ids from the
// OskelControl group, the others from the UpdateChecker group, so an id added to either group must
// not clash with one in the other.
const com::DispatchTable<UpdateChecker>& UpdateChecker::DispatchMembers() {
    namespace id = dispid::UpdateChecker;
    using T = com::DispatchTable<UpdateChecker>;
    static const T table{
        T::Method(u"ShowSettingDlg", id::ShowSettingDlg, &UpdateChecker::ShowSettingDlg),
        T::PropGet(u"IsAllChecking", id::IsAllChecking, &UpdateChecker::get_IsAllChecking),
        T::Method(u"SendKavoEvent", id::SendKavoEvent, &UpdateChecker::SendKavoEvent),
        T::Method(u"IsDenyURL", id::IsDenyURL, &UpdateChecker::IsDenyURL),
        T::Method(u"IsDenyTitle", id::IsDenyTitle, &UpdateChecker::IsDenyTitle),
        T::Method(u"AddDenyURL", id::AddDenyURL, &UpdateChecker::AddDenyURL),
        T::Method(u"ReloadDenyList", id::ReloadDenyList, &UpdateChecker::ReloadDenyList),
        T::Method(u"StartAllCheck", id::StartAllCheck, &UpdateChecker::StartAllCheck),
        T::Method(u"StartCheck", id::StartCheck, &UpdateChecker::StartCheck),
        T::Method(u"StopCheck", id::StopCheck, &UpdateChecker::StopCheck),
        T::PropGet(u"IsChecking", id::IsChecking, &UpdateChecker::get_IsChecking),
        T::PropGet(u"UpdateItemCount", id::UpdateItemCount, &UpdateChecker::get_UpdateItemCount),
        T::Method(u"NavigateComplete", id::NavigateComplete, &UpdateChecker::NavigateComplete),
        T::Method(u"AddDenyTitle", id::AddDenyTitle, &UpdateChecker::AddDenyTitle),
        T::PropGet(u"StatusFilePath", id::StatusFilePath, &UpdateChecker::get_StatusFilePath),
        T::PropGet(u"IsShowSettingWnd", id::IsShowSettingWnd, &UpdateChecker::get_IsShowSettingWnd),
        T::Method(u"AddNewItem", id::AddNewItem, &UpdateChecker::AddNewItem),
        T::PropGet(u"IsShowPropertySheet", id::IsShowPropertySheet,
                   &UpdateChecker::get_IsShowPropertySheet),
        T::PropGet(u"UpdateItems", id::UpdateItems, &UpdateChecker::get_UpdateItems),
        T::PropGet(u"Items", id::Items, &UpdateChecker::get_Items),
        T::PropGet(u"ItemOpenUrl", id::ItemOpenUrl, &UpdateChecker::get_ItemOpenUrl),
        T::Method(u"GetTmpFileName", id::GetTmpFileName, &UpdateChecker::GetTmpFileName),
        T::PropGet(u"DisplayStatus", id::DisplayStatus, &UpdateChecker::get_DisplayStatus),
        T::Method(u"IsAllowUrl", id::IsAllowUrl, &UpdateChecker::IsAllowUrl),
        T::Method(u"AddAllowUrl", id::AddAllowUrl, &UpdateChecker::AddAllowUrl),
        T::Method(u"ReloadAllowList", id::ReloadAllowList, &UpdateChecker::ReloadAllowList),
        T::Method(u"InsertSearchHistory", id::InsertSearchHistory,
                  &UpdateChecker::InsertSearchHistory),
        T::PropGet(u"SearchHistory", id::SearchHistory, &UpdateChecker::get_SearchHistory),
        T::Method(u"AddItem", dispid::OskelControl::AddItem, &UpdateChecker::AddItem),
        T::Method(u"RemoveItem", dispid::OskelControl::RemoveItem, &UpdateChecker::RemoveItem),
        T::Method(u"OpenItem", dispid::OskelControl::OpenItem, &UpdateChecker::OpenItem),
        T::PropGet(u"ItemReasons", dispid::OskelControl::ItemReasons,
                   &UpdateChecker::get_ItemReasons),
    };
    return table;
}

void UpdateChecker::SetSettingsWindow(SettingsWindowSeam* window) {
    // Stored as a plain pointer and used by later calls, so the window's owner must pass null
    // before destroying it.
    context_.settingsWindow = window;
}

SettingsWindowSeam& UpdateChecker::Window() {
    // Without a window the calls go to noWindow_, which spares every caller a null test.
    return context_.settingsWindow ? *context_.settingsWindow : noWindow_;
}

HRESULT UpdateChecker::ShowSettingDlg() {
    Window().ShowSettingsWindow();
    return S_OK;
}

HRESULT UpdateChecker::get_IsAllChecking(std::int32_t* out) {
    return PutLong(out, engine_->IsAllChecking() ? 1 : 0);
}

HRESULT UpdateChecker::SendKavoEvent(std::int32_t id, std::int32_t param) {
    // A sink may release the checker's last outside reference while it is being told.
    const com::ComPtr<UpdateChecker> self(this);
    events_.Fire(dispid::UpdateCheckerEvents::OnKavoEvent, {id, param});
    return S_OK;
}

// The deny list is no longer kept: these answer without a result.
HRESULT UpdateChecker::IsDenyURL(const Bstr&, std::int32_t* out) {
    if (out) {
        *out = 0;
    }
    return S_OK;
}
HRESULT UpdateChecker::IsDenyTitle(const Bstr&, std::int32_t* out) {
    if (out) {
        *out = 0;
    }
    return S_OK;
}
HRESULT UpdateChecker::AddDenyURL(const Bstr&) {
    return S_OK;
}
HRESULT UpdateChecker::ReloadDenyList() {
    return S_OK;
}
HRESULT UpdateChecker::AddDenyTitle(const Bstr&) {
    return S_OK;
}

HRESULT UpdateChecker::StartAllCheck() {
    engine_->Start(true);
    return S_OK;
}

HRESULT UpdateChecker::StartCheck() {
    engine_->Start(false);
    return S_OK;
}

HRESULT UpdateChecker::StopCheck() {
    engine_->Stop();
    return S_OK;
}

HRESULT UpdateChecker::get_IsChecking(std::int32_t* out) {
    return PutLong(out, engine_->IsChecking() ? 1 : 0);
}

// Counted afresh on each call, so a page that MarkOpened has turned to NotUpdated drops out at
// once.
HRESULT UpdateChecker::get_UpdateItemCount(std::int32_t* out) {
    const ItemList& items = context_.items;
    const auto count = std::count_if(items.begin(), items.end(), [](const TargetItemRef& item) {
        return item->status == ItemStatus::Updated;
    });
    return PutLong(out, static_cast<std::int32_t>(count));
}

HRESULT UpdateChecker::NavigateComplete(const Bstr& url) {
    MarkOpened(Ansi(url));
    return S_OK;
}

// Records that the user has seen a page, for every item that points to it, and settles the update
// that was found there.
void UpdateChecker::MarkOpened(const std::string& opened) {
    // The matches first: the refresh reads files and must not run over a list being walked.
    std::vector<TargetItemRef> matches;
    for (const TargetItemRef& item : context_.items) {
        // The comparison is exact and byte by byte: a trailing slash on one side only is enough to
        // miss the item.
        if (item->targetUrl == opened || item->openUrl == opened) {
            matches.push_back(item);
        }
    }
    // An unknown page leaves the list clean, so ordinary browsing causes no save.
    if (matches.empty()) {
        return;
    }
    // Read once, so that all matching items get the same time.
    const CalendarTime now = engine_->clock()();
    for (const TargetItemRef& item : matches) {
        context_.items.SetItemsDirty();
        item->checkState.lastOpened = now;
        // An item with no check method keeps its status and last check; only its opening time
        // changes.
        if (item->checkState.checkMethods == 0) {
            continue;
        }
        item->lastCheck = now;
        item->status = ItemStatus::NotUpdated;
        item->reason = {ReasonKind::Opened, {}};
        // An item matched only through its open URL is left out, because `opened` is then not the
        // page that its checkState describes.
        if (item->targetUrl == opened) {
            BrowserCacheRefresh(*regexp_, context_.urlCache, opened, item->checkState);
        }
    }
}

// Reading this property can write to disk: a dirty list is saved first, so that the file behind
// the returned path holds the current items. A clean list gives the path without touching the
// file.
HRESULT UpdateChecker::get_StatusFilePath(Bstr* out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = Bstr();
    const std::filesystem::path& path = context_.settings.DataFilePath();
    if (context_.items.ItemsDirty() && !context_.dataFile.Save(path, context_.items)) {
        // Save has already shown its message and left the list dirty, so the next call tries
        // again; the caller gets an empty string.
        return S_FALSE;
    }
    *out = Bstr(path.u16string());
    return S_OK;
}

HRESULT UpdateChecker::get_IsShowSettingWnd(std::int32_t* out) {
    return PutLong(out, Window().IsSettingsWindowShown() ? 1 : 0);
}

// Puts nothing in the list itself; it opens the settings window and then the sheet for a new item,
// filled with the given texts.
HRESULT UpdateChecker::AddNewItem(const Bstr& name, const Bstr& targetUrl, const Bstr& openUrl) {
    SettingsWindowSeam& window = Window();
    // A sheet already on screen is left alone: the new texts are dropped and the call still
    // succeeds.
    if (window.IsPropertySheetShown()) {
        return S_OK;
    }
    std::optional<NewItemFields> fields;
    // Without a target URL the name and open URL are dropped too, and the sheet gets no fields.
    if (!targetUrl.IsEmpty()) {
        fields = NewItemFields{Ansi(name), Ansi(targetUrl), Ansi(openUrl)};
    }
    window.ShowSettingsWindow();
    window.OpenNewItemSheet(fields);
    return S_OK;
}

HRESULT UpdateChecker::get_IsShowPropertySheet(std::int32_t* out) {
    return PutLong(out, Window().IsPropertySheetShown() ? 1 : 0);
}

// Common body of UpdateItems and Items. Detach hands the collection's reference to the caller, who
// must release it; a null collection is reported as E_OUTOFMEMORY.
HRESULT UpdateChecker::Snapshot(bool updatedOnly, IUpdateItemCollection** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = MakeSnapshotCollection(context_.items, updatedOnly, context_.module).Detach();
    return *out ? S_OK : com::E_OUTOFMEMORY;
}

HRESULT UpdateChecker::get_UpdateItems(IUpdateItemCollection** out) {
    return Snapshot(true, out);
}

HRESULT UpdateChecker::get_Items(IUpdateItemCollection** out) {
    return Snapshot(false, out);
}

HRESULT UpdateChecker::get_ItemOpenUrl(const Bstr& name, Bstr* out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = Bstr();
    if (const TargetItemRef item = FindByName(Ansi(name))) {
        *out = Wide(item->UrlToOpen());
        return S_OK;
    }
    // An unknown name is no error: the caller sees S_FALSE and an empty string.
    return S_FALSE;
}

TargetItemRef UpdateChecker::FindByName(const std::string& name) const {
    // Name and short name are tried together in list order, so an earlier item with the short name
    // "News" wins over a later one named "News".
    for (const TargetItemRef& item : context_.items) {
        if (item->name == name || item->shortName == name) {
            return item;
        }
    }
    return nullptr;
}

HRESULT UpdateChecker::GetTmpFileName(const Bstr& extension, Bstr* out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = Bstr();
    const std::u16string& ext = extension.Value();
    // MakeTmpFileName refuses these characters as well, but testing them here lets a bad extension
    // answer E_INVALIDARG and leaves E_FAIL for a folder that yields no name.
    if (ext.find_first_of(u"/\\") != std::u16string::npos ||
        ext.find(u'\0') != std::u16string::npos) {
        return com::E_INVALIDARG;
    }
    const std::optional<std::filesystem::path> name =
        MakeTmpFileName(context_.tmpFolder, "tmp", com::Utf16ToUtf8(ext));
    if (!name) {
        return com::E_FAIL;
    }
    *out = Bstr(name->u16string());
    return S_OK;
}

// Gives the highest importance among the updated items: 2 for high, 1 for middle, 0 for low or
// none. Updated items of low, middle and high level take the status through 0, 1 and 2; a level
// outside the three constants has no effect.
HRESULT UpdateChecker::get_DisplayStatus(std::int32_t* out) {
    std::int32_t status = 0;
    for (const TargetItemRef& item : context_.items) {
        if (item->status != ItemStatus::Updated) {
            continue;
        }
        if (item->level == kLevelHigh) {
            status = 2;
            // Nothing outranks high, so the walk can end; after a middle item it must go on, as a
            // high one may follow.
            break;
        }
        if (item->level == kLevelMiddle) {
            status = 1;
        }
    }
    return PutLong(out, status);
}

HRESULT UpdateChecker::IsAllowUrl(const Bstr& url, std::int32_t* out) {
    return PutLong(out, allowList_.IsAllowed(Ansi(url)) ? 1 : 0);
}

HRESULT UpdateChecker::AddAllowUrl(const Bstr& url) {
    return allowList_.Add(Ansi(url)) ? S_OK : com::E_INVALIDARG;
}

HRESULT UpdateChecker::ReloadAllowList() {
    allowList_.Load();
    return S_OK;
}

HRESULT UpdateChecker::InsertSearchHistory(const Bstr& key) {
    return context_.history.Insert(key.Value());
}

HRESULT UpdateChecker::get_SearchHistory(com::IUnknown** out) {
    if (!out) {
        // A null `out` counts as success here, unlike in the getters that answer E_POINTER.
        return S_OK;
    }
    return context_.history.NewEnumerator(out);
}

HRESULT UpdateChecker::FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** point) {
    return events_.FindIn(iid, point);
}

void UpdateChecker::NotifyUpdates() {
    // Fetched before the notifier and the setting are looked at, so the engine is asked even when
    // no notice will appear.
    std::vector<TargetItemRef> updated = engine_->TakeNewlyUpdated();
    // Only what is still updated: the user may have opened a page since it was found.
    std::erase_if(updated,
                  [](const TargetItemRef& item) { return item->status != ItemStatus::Updated; });
    // The test for an empty list also protects the updated.front() call below.
    if (!context_.notifier || !context_.settings.values().notify || updated.empty()) {
        return;
    }
    const UpdateNotice notice = ComposeUpdateNotice(updated);
    // Activating the notice opens the first page only, even when it tells of several. The lambda
    // holds its own copy of the URL and nothing of the checker or the item, so it still works
    // after either is gone.
    context_.notifier->Notify(notice.summary, notice.body, [url = updated.front()->UrlToOpen()] {
        IgnoreFailure(ui::GetShellService().Open(url), "the shell tells what it could not open");
    });
}

void UpdateChecker::OnLevelUpdate(std::int32_t level) {
    // Needed across both Fire calls: a sink told of the first event may drop the last outside
    // reference, and the second still uses events_.
    const com::ComPtr<UpdateChecker> self(this);
    NotifyUpdates();
    IUpdateChecker* checker = this;
    events_.Fire(dispid::UpdateCheckerEvents::OnHpUpdate, {com::Variant(checker)});
    events_.Fire(dispid::UpdateCheckerEvents::OnUpUpdate2, {level});
}

void UpdateChecker::OnAllCheckDone(std::int32_t updatedCount) {
    const com::ComPtr<UpdateChecker> self(this);
    NotifyUpdates();
    // Shares its event with SendKavoEvent, so sinks recognise a finished check by the id 1 and
    // cannot tell it from a client that sends 1 itself.
    events_.Fire(dispid::UpdateCheckerEvents::OnKavoEvent, {std::int32_t{1}, updatedCount});
}

}  // namespace kavo::engine
