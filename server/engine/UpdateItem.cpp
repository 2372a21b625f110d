/*
 * Gives automation clients a detached copy of one watched page. MakeUpdateItemSnapshot creates the
 * object and has FillUpdateItem copy the page's values into it through the same put methods that
 * clients can call. From then on getters and setters work on the object's own fields, so a later
 * check does not alter a snapshot already handed out, and a client's put does not reach the
 * watched page.
 */
#include "server/engine/UpdateItem.h"

#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"

namespace kavo::engine {

using com::Bstr;
using com::Date;
using com::E_POINTER;
using com::HRESULT;
using com::S_OK;

namespace {

// Shared body of the getters. T is deduced from both arguments, so a field whose type differs from
// the out parameter's fails to compile instead of being converted silently.
template <typename T>
HRESULT Out(T* out, const T& value) {
    if (!out) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

}  // namespace

UpdateItem::UpdateItem(com::ModuleCount* module) {
    // With a module, the lock is held in a member and so lasts as long as the snapshot; with null,
    // the object goes uncounted.
    if (module) {
        lock_.emplace(*module);
    }
}

const com::DispatchTable<UpdateItem>& UpdateItem::DispatchMembers() {
    using T = com::DispatchTable<UpdateItem>;
    namespace id = dispid::UpdateItem;
    // Built on the first call and then shared by every snapshot. A property's get and put entries
    // carry the same name and identifier, so the kind of access selects between them; a new
    // property needs its entries here to be reachable by dispatch.
    static const T table{
        T::PropGet(u"Name", id::Name, &UpdateItem::get_Name),
        T::PropPut(u"Name", id::Name, &UpdateItem::put_Name),
        T::PropGet(u"OpenUrl", id::OpenUrl, &UpdateItem::get_OpenUrl),
        T::PropPut(u"OpenUrl", id::OpenUrl, &UpdateItem::put_OpenUrl),
        T::PropGet(u"Status", id::Status, &UpdateItem::get_Status),
        T::PropPut(u"Status", id::Status, &UpdateItem::put_Status),
        T::PropGet(u"LastOpened", id::LastOpened, &UpdateItem::get_LastOpened),
        T::PropPut(u"LastOpened", id::LastOpened, &UpdateItem::put_LastOpened),
        T::PropGet(u"LastChecked", id::LastChecked, &UpdateItem::get_LastChecked),
        T::PropPut(u"LastChecked", id::LastChecked, &UpdateItem::put_LastChecked),
        T::PropGet(u"LastModified", id::LastModified, &UpdateItem::get_LastModified),
        T::PropPut(u"LastModified", id::LastModified, &UpdateItem::put_LastModified),
        T::PropGet(u"Level", id::Level, &UpdateItem::get_Level),
        T::PropPut(u"Level", id::Level, &UpdateItem::put_Level),
    };
    return table;
}

HRESULT UpdateItem::get_Name(Bstr* out) {
    return Out(out, name_);
}
HRESULT UpdateItem::put_Name(const Bstr& value) {
    name_ = value;
    return S_OK;
}
HRESULT UpdateItem::get_OpenUrl(Bstr* out) {
    return Out(out, openUrl_);
}
HRESULT UpdateItem::put_OpenUrl(const Bstr& value) {
    openUrl_ = value;
    return S_OK;
}
HRESULT UpdateItem::get_Status(std::int32_t* out) {
    return Out(out, status_);
}
HRESULT UpdateItem::put_Status(std::int32_t value) {
    status_ = value;
    return S_OK;
}
HRESULT UpdateItem::get_LastOpened(Date* out) {
    return Out(out, lastOpened_);
}
HRESULT UpdateItem::put_LastOpened(Date value) {
    lastOpened_ = value;
    return S_OK;
}
HRESULT UpdateItem::get_LastChecked(Date* out) {
    return Out(out, lastChecked_);
}
HRESULT UpdateItem::put_LastChecked(Date value) {
    lastChecked_ = value;
    return S_OK;
}
HRESULT UpdateItem::get_LastModified(Date* out) {
    return Out(out, lastModified_);
}
HRESULT UpdateItem::put_LastModified(Date value) {
    lastModified_ = value;
    return S_OK;
}
HRESULT UpdateItem::get_Level(std::int32_t* out) {
    return Out(out, level_);
}
HRESULT UpdateItem::put_Level(std::int32_t value) {
    level_ = value;
    return S_OK;
}

void FillUpdateItem(IUpdateItem& item, const TargetItem& target) {
    // The item is a fresh snapshot of this module, whose puts always succeed.
    constexpr const char* kPutsSucceed = "a snapshot's puts always succeed";
    IgnoreFailure(item.put_Name(Bstr(text::AnsiToWide(target.name))), kPutsSucceed);
    // Takes the result of UrlToOpen, as UpdateChecker::OpenItem does, so both report the same
    // address for a page.
    IgnoreFailure(item.put_OpenUrl(Bstr(text::AnsiToWide(target.UrlToOpen()))), kPutsSucceed);
    IgnoreFailure(item.put_Level(target.level), kPutsSucceed);
    IgnoreFailure(item.put_Status(static_cast<std::int32_t>(target.status)), kPutsSucceed);
    // A time that was never set is not converted: the put is skipped and the field keeps its value
    // from construction. The same holds for the two times below.
    if (IsSet(target.checkState.lastOpened)) {
        IgnoreFailure(item.put_LastOpened(ToAutomationDate(target.checkState.lastOpened)),
                      kPutsSucceed);
    }
    if (IsSet(target.checkState.lastModified)) {
        IgnoreFailure(item.put_LastModified(ToAutomationDate(target.checkState.lastModified)),
                      kPutsSucceed);
    }
    if (IsSet(target.lastCheck)) {
        IgnoreFailure(item.put_LastChecked(ToAutomationDate(target.lastCheck)), kPutsSucceed);
    }
}

com::ComPtr<IUpdateItem> MakeUpdateItemSnapshot(const TargetItem& target,
                                                com::ModuleCount* module) {
    // Held as the concrete class while it is filled; callers get only the interface.
    com::ComPtr<UpdateItem> item = com::MakeComObject<UpdateItem>(module);
    FillUpdateItem(*item, target);
    return com::ComPtr<IUpdateItem>(item.Get());
}

}  // namespace kavo::engine
