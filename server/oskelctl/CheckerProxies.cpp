/*
 * Lets the command-line client use the checker, its collections and their items as ordinary typed
 * interfaces. Each method passes a dispatch id and its arguments to the DispatchProxy base, and
 * ObjectProxy adds the step that turns a returned object into the promised interface.
 * RegisterCheckerProxies links the interface ids to these classes, so it has to run before objects
 * of these interfaces are received.
 */
#include "server/oskelctl/CheckerProxies.h"

#include <memory>
#include <mutex>
#include <vector>

#include "interfaces/IUpdateChecker.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/DispatchProxy.h"

namespace kavo::oskelctl {

namespace {

using com::Bstr;
using com::Date;
using com::HRESULT;
using combus::DispatchProxy;
namespace item = dispid::UpdateItem;
namespace collection = dispid::UpdateItemCollection;
namespace checker = dispid::UpdateChecker;

// A typed proxy whose object-valued members hand out the interface they promise.
template <typename I>
class ObjectProxy : public DispatchProxy<I> {
  public:
    using DispatchProxy<I>::DispatchProxy;

  protected:
    // Reads a property that holds an object. `indexes` carries the arguments of an indexed
    // property and stays empty for a plain one. On success the caller owns one reference in *out.
    template <typename T>
    HRESULT GetObjectAs(com::DISPID id, T** out, std::vector<com::Variant> indexes = {}) {
        if (!out) {
            return com::E_POINTER;
        }
        *out = nullptr;
        // Keeps the received object alive until LoadObject has taken the interface from it.
        com::Variant value;
        const HRESULT hr = this->Get(id, &value, std::move(indexes));
        if (com::FAILED(hr)) {
            return hr;
        }
        com::ComPtr<T> object;
        // std::addressof yields the address of the ComPtr itself, whatever its operator& may do.
        // Detach then hands the reference over; otherwise the ComPtr would release it on return.
        const HRESULT loaded = com::detail::LoadObject(value, std::addressof(object));
        *out = object.Detach();
        // When loading succeeds the result of the call itself is returned, so a success code other
        // than S_OK still reaches the caller.
        return com::FAILED(loaded) ? loaded : hr;
    }
};

// Adds no fields of its own: getter and setter of a property share one id and differ only in GetAs
// or Put. Any read can therefore fail on its own, which is why callers check each result.
class UpdateItemProxy final : public DispatchProxy<IUpdateItem> {
  public:
    using DispatchProxy::DispatchProxy;

    HRESULT get_Name(Bstr* out) override { return GetAs(item::Name, out); }
    HRESULT put_Name(const Bstr& value) override { return Put(item::Name, value); }
    HRESULT get_OpenUrl(Bstr* out) override { return GetAs(item::OpenUrl, out); }
    HRESULT put_OpenUrl(const Bstr& value) override { return Put(item::OpenUrl, value); }
    HRESULT get_Status(std::int32_t* out) override { return GetAs(item::Status, out); }
    HRESULT put_Status(std::int32_t value) override { return Put(item::Status, value); }
    HRESULT get_LastOpened(Date* out) override { return GetAs(item::LastOpened, out); }
    HRESULT put_LastOpened(Date value) override { return Put(item::LastOpened, value); }
    HRESULT get_LastChecked(Date* out) override { return GetAs(item::LastChecked, out); }
    HRESULT put_LastChecked(Date value) override { return Put(item::LastChecked, value); }
    HRESULT get_LastModified(Date* out) override { return GetAs(item::LastModified, out); }
    HRESULT put_LastModified(Date value) override { return Put(item::LastModified, value); }
    HRESULT get_Level(std::int32_t* out) override { return GetAs(item::Level, out); }
    HRESULT put_Level(std::int32_t value) override { return Put(item::Level, value); }
};

class UpdateItemCollectionProxy final : public ObjectProxy<IUpdateItemCollection> {
  public:
    using ObjectProxy::ObjectProxy;

    HRESULT get_Count(std::int32_t* out) override { return GetAs(collection::Count, out); }
    // The index travels as the property's argument. It is not checked here:
    // UpdateItemCollection::get_Item refuses one out of range, and a failed call leaves *out null.
    HRESULT get_Item(std::int32_t index, IUpdateItem** out) override {
        return GetObjectAs(collection::Item, out, {index});
    }
    // Null is not refused here; UpdateItemCollection::Add answers it with E_INVALIDARG.
    HRESULT Add(IUpdateItem* value) override { return Call(collection::Add, {value}); }
    // Reorders the collection behind the proxy, so an index used before the call may name another
    // element after it.
    HRESULT Sort(std::int32_t howto) override { return Call(collection::Sort, {howto}); }
};

// The helper must fit the kind of member: GetAs for a property, GetObjectAs for one that holds an
// object, Call for a method without a result, and CallAs for a method whose last parameter
// receives one. IsDenyURL is a method and so uses CallAs, while IsChecking is a property and uses
// GetAs.
class UpdateCheckerProxy final : public ObjectProxy<IUpdateChecker> {
  public:
    using ObjectProxy::ObjectProxy;

    HRESULT ShowSettingDlg() override { return Call(checker::ShowSettingDlg); }
    HRESULT get_IsAllChecking(std::int32_t* out) override {
        return GetAs(checker::IsAllChecking, out);
    }
    HRESULT SendKavoEvent(std::int32_t id, std::int32_t param) override {
        // Arguments are matched by position, and both are 32-bit integers, so swapping them would
        // still compile and would send the wrong event.
        return Call(checker::SendKavoEvent, {id, param});
    }
    HRESULT IsDenyURL(const Bstr& url, std::int32_t* out) override {
        return CallAs(checker::IsDenyURL, {url}, out);
    }
    HRESULT IsDenyTitle(const Bstr& title, std::int32_t* out) override {
        return CallAs(checker::IsDenyTitle, {title}, out);
    }
    HRESULT AddDenyURL(const Bstr& url) override { return Call(checker::AddDenyURL, {url}); }
    HRESULT ReloadDenyList() override { return Call(checker::ReloadDenyList); }
    HRESULT StartAllCheck() override { return Call(checker::StartAllCheck); }
    HRESULT StartCheck() override { return Call(checker::StartCheck); }
    HRESULT StopCheck() override { return Call(checker::StopCheck); }
    HRESULT get_IsChecking(std::int32_t* out) override { return GetAs(checker::IsChecking, out); }
    HRESULT get_UpdateItemCount(std::int32_t* out) override {
        return GetAs(checker::UpdateItemCount, out);
    }
    HRESULT NavigateComplete(const Bstr& url) override {
        return Call(checker::NavigateComplete, {url});
    }
    HRESULT AddDenyTitle(const Bstr& title) override {
        return Call(checker::AddDenyTitle, {title});
    }
    HRESULT get_StatusFilePath(Bstr* out) override { return GetAs(checker::StatusFilePath, out); }
    HRESULT get_IsShowSettingWnd(std::int32_t* out) override {
        return GetAs(checker::IsShowSettingWnd, out);
    }
    HRESULT AddNewItem(const Bstr& name, const Bstr& targetUrl, const Bstr& openUrl) override {
        // Name, target URL and open URL have the same type, so only this order tells them apart.
        return Call(checker::AddNewItem, {name, targetUrl, openUrl});
    }
    HRESULT get_IsShowPropertySheet(std::int32_t* out) override {
        return GetAs(checker::IsShowPropertySheet, out);
    }
    HRESULT get_UpdateItems(IUpdateItemCollection** out) override {
        // T is deduced from `out`, so the object is loaded as IUpdateItemCollection. The caller
        // can then sort it or walk it with get_Count and get_Item.
        return GetObjectAs(checker::UpdateItems, out);
    }
    HRESULT get_Items(IUpdateItemCollection** out) override {
        return GetObjectAs(checker::Items, out);
    }
    HRESULT get_ItemOpenUrl(const Bstr& name, Bstr* out) override {
        // A property with an argument: the name goes along as its index, unlike GetTmpFileName,
        // which takes its argument as a method.
        return GetAs(checker::ItemOpenUrl, out, {name});
    }
    HRESULT GetTmpFileName(const Bstr& extension, Bstr* out) override {
        return CallAs(checker::GetTmpFileName, {extension}, out);
    }
    HRESULT get_DisplayStatus(std::int32_t* out) override {
        return GetAs(checker::DisplayStatus, out);
    }
    HRESULT IsAllowUrl(const Bstr& url, std::int32_t* out) override {
        return CallAs(checker::IsAllowUrl, {url}, out);
    }
    HRESULT AddAllowUrl(const Bstr& url) override { return Call(checker::AddAllowUrl, {url}); }
    HRESULT ReloadAllowList() override { return Call(checker::ReloadAllowList); }
    HRESULT InsertSearchHistory(const Bstr& key) override {
        return Call(checker::InsertSearchHistory, {key});
    }
    HRESULT get_SearchHistory(com::IUnknown** out) override {
        // A null `out` succeeds here without a call being made. The test has to stay ahead of
        // GetObjectAs, which would answer E_POINTER.
        if (out == nullptr) {
            return com::S_OK;
        }
        return GetObjectAs(checker::SearchHistory, out);
    }
};

}  // namespace

// May be called repeatedly and from several threads: the first call registers, and others wait for
// it and then return. If registering throws, the flag stays unset and the next call tries again.
void RegisterCheckerProxies() {
    static std::once_flag once;
    std::call_once(once, [] {
        combus::RegisterInterfaceProxy(IUpdateChecker::iid,
                                       combus::ProxyFactory<UpdateCheckerProxy>);
        // The checker hands out collections and these hand out items, so both need a proxy as
        // well. Without them get_UpdateItems or get_Item would have no class to wrap the object it
        // receives.
        combus::RegisterInterfaceProxy(IUpdateItemCollection::iid,
                                       combus::ProxyFactory<UpdateItemCollectionProxy>);
        combus::RegisterInterfaceProxy(IUpdateItem::iid, combus::ProxyFactory<UpdateItemProxy>);
        // The event interface is registered by its id alone, with no proxy class.
        combus::RegisterDispatchInterface(_IUpdateCheckerEvents::iid);
    });
}

}  // namespace kavo::oskelctl
