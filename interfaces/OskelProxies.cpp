#include "interfaces/OskelProxies.h"

#include "platform/combus/ComBus.h"
#include "platform/combus/DispatchProxy.h"

namespace kavo {

namespace {

using com::Bstr;
using com::Date;
using com::HRESULT;
using com::Variant;
namespace CheckerId = dispid::UpdateChecker;
namespace ControlId = dispid::OskelControl;
namespace ItemId = dispid::UpdateItem;
namespace CollectionId = dispid::UpdateItemCollection;

class UpdateCheckerProxy final : public combus::DispatchProxy<IUpdateChecker> {
  public:
    using DispatchProxy::DispatchProxy;

    HRESULT ShowSettingDlg() override { return Call(CheckerId::ShowSettingDlg); }
    HRESULT get_IsAllChecking(std::int32_t* out) override {
        return GetAs(CheckerId::IsAllChecking, out);
    }
    HRESULT SendKavoEvent(std::int32_t eventId, std::int32_t param) override {
        return Call(CheckerId::SendKavoEvent, {eventId, param});
    }
    HRESULT IsDenyURL(const Bstr& url, std::int32_t* out) override {
        return CallAs(CheckerId::IsDenyURL, {url}, out);
    }
    HRESULT IsDenyTitle(const Bstr& title, std::int32_t* out) override {
        return CallAs(CheckerId::IsDenyTitle, {title}, out);
    }
    HRESULT AddDenyURL(const Bstr& url) override { return Call(CheckerId::AddDenyURL, {url}); }
    HRESULT ReloadDenyList() override { return Call(CheckerId::ReloadDenyList); }
    HRESULT StartAllCheck() override { return Call(CheckerId::StartAllCheck); }
    HRESULT StartCheck() override { return Call(CheckerId::StartCheck); }
    HRESULT StopCheck() override { return Call(CheckerId::StopCheck); }
    HRESULT get_IsChecking(std::int32_t* out) override { return GetAs(CheckerId::IsChecking, out); }
    HRESULT get_UpdateItemCount(std::int32_t* out) override {
        return GetAs(CheckerId::UpdateItemCount, out);
    }
    HRESULT NavigateComplete(const Bstr& url) override {
        return Call(CheckerId::NavigateComplete, {url});
    }
    HRESULT AddDenyTitle(const Bstr& title) override {
        return Call(CheckerId::AddDenyTitle, {title});
    }
    HRESULT get_StatusFilePath(Bstr* out) override { return GetAs(CheckerId::StatusFilePath, out); }
    HRESULT get_IsShowSettingWnd(std::int32_t* out) override {
        return GetAs(CheckerId::IsShowSettingWnd, out);
    }
    HRESULT AddNewItem(const Bstr& name, const Bstr& targetUrl, const Bstr& openUrl) override {
        return Call(CheckerId::AddNewItem, {name, targetUrl, openUrl});
    }
    HRESULT get_IsShowPropertySheet(std::int32_t* out) override {
        return GetAs(CheckerId::IsShowPropertySheet, out);
    }
    HRESULT get_UpdateItems(IUpdateItemCollection** out) override {
        return GetAs(CheckerId::UpdateItems, out);
    }
    HRESULT get_Items(IUpdateItemCollection** out) override { return GetAs(CheckerId::Items, out); }
    HRESULT get_ItemOpenUrl(const Bstr& name, Bstr* out) override {
        return GetAs(CheckerId::ItemOpenUrl, out, {name});
    }
    HRESULT GetTmpFileName(const Bstr& extension, Bstr* out) override {
        return CallAs(CheckerId::GetTmpFileName, {extension}, out);
    }
    HRESULT get_DisplayStatus(std::int32_t* out) override {
        return GetAs(CheckerId::DisplayStatus, out);
    }
    HRESULT IsAllowUrl(const Bstr& url, std::int32_t* out) override {
        return CallAs(CheckerId::IsAllowUrl, {url}, out);
    }
    HRESULT AddAllowUrl(const Bstr& url) override { return Call(CheckerId::AddAllowUrl, {url}); }
    HRESULT ReloadAllowList() override { return Call(CheckerId::ReloadAllowList); }
    HRESULT InsertSearchHistory(const Bstr& key) override {
        return Call(CheckerId::InsertSearchHistory, {key});
    }
    HRESULT get_SearchHistory(com::IUnknown** out) override {
        // As the checker itself does, a null out pointer is ignored.
        return out ? GetAs(CheckerId::SearchHistory, out) : com::S_OK;
    }
};

class OskelControlProxy final : public combus::DispatchProxy<IOskelControl> {
  public:
    using DispatchProxy::DispatchProxy;

    HRESULT AddItem(const Bstr& url, const Bstr& name) override {
        return Call(ControlId::AddItem, {url, name});
    }
    HRESULT RemoveItem(const Bstr& name) override { return Call(ControlId::RemoveItem, {name}); }
    HRESULT OpenItem(const Bstr& name, Bstr* url) override {
        return CallAs(ControlId::OpenItem, {name}, url);
    }
    HRESULT get_ItemReasons(Bstr* out) override { return GetAs(ControlId::ItemReasons, out); }
};

class UpdateItemProxy final : public combus::DispatchProxy<IUpdateItem> {
  public:
    using DispatchProxy::DispatchProxy;

    HRESULT get_Name(Bstr* out) override { return GetAs(ItemId::Name, out); }
    HRESULT put_Name(const Bstr& value) override { return Put(ItemId::Name, value); }
    HRESULT get_OpenUrl(Bstr* out) override { return GetAs(ItemId::OpenUrl, out); }
    HRESULT put_OpenUrl(const Bstr& value) override { return Put(ItemId::OpenUrl, value); }
    HRESULT get_Status(std::int32_t* out) override { return GetAs(ItemId::Status, out); }
    HRESULT put_Status(std::int32_t value) override { return Put(ItemId::Status, value); }
    HRESULT get_LastOpened(Date* out) override { return GetAs(ItemId::LastOpened, out); }
    HRESULT put_LastOpened(Date value) override { return Put(ItemId::LastOpened, value); }
    HRESULT get_LastChecked(Date* out) override { return GetAs(ItemId::LastChecked, out); }
    HRESULT put_LastChecked(Date value) override { return Put(ItemId::LastChecked, value); }
    HRESULT get_LastModified(Date* out) override { return GetAs(ItemId::LastModified, out); }
    HRESULT put_LastModified(Date value) override { return Put(ItemId::LastModified, value); }
    HRESULT get_Level(std::int32_t* out) override { return GetAs(ItemId::Level, out); }
    HRESULT put_Level(std::int32_t value) override { return Put(ItemId::Level, value); }
};

class UpdateItemCollectionProxy final : public combus::DispatchProxy<IUpdateItemCollection> {
  public:
    using DispatchProxy::DispatchProxy;

    HRESULT get_Count(std::int32_t* out) override { return GetAs(CollectionId::Count, out); }
    HRESULT get_Item(std::int32_t index, IUpdateItem** out) override {
        return GetAs(CollectionId::Item, out, {index});
    }
    HRESULT Add(IUpdateItem* item) override {
        if (!item) {
            return com::E_INVALIDARG;
        }
        return Call(CollectionId::Add, {Variant(item)});
    }
    HRESULT Sort(std::int32_t howto) override { return Call(CollectionId::Sort, {howto}); }
    HRESULT get_Rows(std::int32_t first, std::int32_t count, com::Bstr* out) override {
        return GetAs(CollectionId::Rows, out, {first, count});
    }
};

template <typename I, typename P>
com::ComPtr<I> Wrap(const com::ComPtr<com::IDispatch>& remote) {
    if (!remote) {
        return nullptr;
    }
    return com::ComPtr<I>::Adopt(new P(remote));
}

}  // namespace

void RegisterOskelProxies() {
    combus::RegisterInterfaceProxy(IUpdateChecker::iid, combus::ProxyFactory<UpdateCheckerProxy>);
    combus::RegisterInterfaceProxy(IUpdateItem::iid, combus::ProxyFactory<UpdateItemProxy>);
    combus::RegisterInterfaceProxy(IUpdateItemCollection::iid,
                                   combus::ProxyFactory<UpdateItemCollectionProxy>);
    combus::RegisterDispatchInterface(_IUpdateCheckerEvents::iid);
}

com::ComPtr<IUpdateChecker> MakeUpdateCheckerProxy(const com::ComPtr<com::IDispatch>& remote) {
    return Wrap<IUpdateChecker, UpdateCheckerProxy>(remote);
}

com::ComPtr<IOskelControl> MakeOskelControlProxy(const com::ComPtr<com::IDispatch>& checker) {
    return Wrap<IOskelControl, OskelControlProxy>(checker);
}

com::ComPtr<IUpdateItem> MakeUpdateItemProxy(const com::ComPtr<com::IDispatch>& remote) {
    return Wrap<IUpdateItem, UpdateItemProxy>(remote);
}

com::ComPtr<IUpdateItemCollection> MakeUpdateItemCollectionProxy(
    const com::ComPtr<com::IDispatch>& remote) {
    return Wrap<IUpdateItemCollection, UpdateItemCollectionProxy>(remote);
}

}  // namespace kavo
