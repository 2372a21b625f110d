#pragma once

#include <cstdint>

#include "interfaces/IUpdateItemCollection.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"

namespace kavo {

// The update checker of the Oskel server, one object per server process shared by every toolbar
// and script (dual interface). Strings cross as UTF-16 and are CP932 inside the server. Members
// return S_OK unless noted.
class IUpdateChecker : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{6E04B3D9-F25A-4C71-B8E3-90A1C7D5E264}");

    [[nodiscard]] virtual com::HRESULT ShowSettingDlg() = 0;
    [[nodiscard]] virtual com::HRESULT get_IsAllChecking(std::int32_t* out) = 0;
    virtual com::HRESULT SendKavoEvent(std::int32_t id, std::int32_t param) = 0;
    [[nodiscard]] virtual com::HRESULT IsDenyURL(const com::Bstr& url, std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT IsDenyTitle(const com::Bstr& title, std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT AddDenyURL(const com::Bstr& url) = 0;
    [[nodiscard]] virtual com::HRESULT ReloadDenyList() = 0;
    [[nodiscard]] virtual com::HRESULT StartAllCheck() = 0;
    [[nodiscard]] virtual com::HRESULT StartCheck() = 0;
    [[nodiscard]] virtual com::HRESULT StopCheck() = 0;
    [[nodiscard]] virtual com::HRESULT get_IsChecking(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT get_UpdateItemCount(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT NavigateComplete(const com::Bstr& url) = 0;
    [[nodiscard]] virtual com::HRESULT AddDenyTitle(const com::Bstr& title) = 0;
    // S_FALSE when the data file had to be saved first and that failed.
    [[nodiscard]] virtual com::HRESULT get_StatusFilePath(com::Bstr* out) = 0;
    [[nodiscard]] virtual com::HRESULT get_IsShowSettingWnd(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT AddNewItem(const com::Bstr& name, const com::Bstr& targetUrl,
                                                  const com::Bstr& openUrl) = 0;
    [[nodiscard]] virtual com::HRESULT get_IsShowPropertySheet(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT get_UpdateItems(IUpdateItemCollection** out) = 0;
    [[nodiscard]] virtual com::HRESULT get_Items(IUpdateItemCollection** out) = 0;
    // S_FALSE when no item has that name or short name.
    [[nodiscard]] virtual com::HRESULT get_ItemOpenUrl(const com::Bstr& name, com::Bstr* out) = 0;
    [[nodiscard]] virtual com::HRESULT GetTmpFileName(const com::Bstr& extension,
                                                      com::Bstr* out) = 0;
    [[nodiscard]] virtual com::HRESULT get_DisplayStatus(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT IsAllowUrl(const com::Bstr& url, std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT AddAllowUrl(const com::Bstr& url) = 0;
    [[nodiscard]] virtual com::HRESULT ReloadAllowList() = 0;
    [[nodiscard]] virtual com::HRESULT InsertSearchHistory(const com::Bstr& key) = 0;
    // A new enumerator (IEnumString) over the search history; a null out pointer is ignored.
    [[nodiscard]] virtual com::HRESULT get_SearchHistory(com::IUnknown** out) = 0;

  protected:
    ~IUpdateChecker() = default;
};

namespace dispid::UpdateChecker {
inline constexpr com::DISPID ShowSettingDlg = 1;
inline constexpr com::DISPID IsAllChecking = 2;
inline constexpr com::DISPID SendKavoEvent = 3;
inline constexpr com::DISPID IsDenyURL = 4;
inline constexpr com::DISPID IsDenyTitle = 5;
inline constexpr com::DISPID AddDenyURL = 6;
inline constexpr com::DISPID ReloadDenyList = 7;
inline constexpr com::DISPID StartAllCheck = 8;
inline constexpr com::DISPID StartCheck = 9;
inline constexpr com::DISPID StopCheck = 10;
inline constexpr com::DISPID IsChecking = 11;
inline constexpr com::DISPID UpdateItemCount = 12;
inline constexpr com::DISPID NavigateComplete = 13;
inline constexpr com::DISPID AddDenyTitle = 14;
inline constexpr com::DISPID StatusFilePath = 15;
inline constexpr com::DISPID IsShowSettingWnd = 16;
inline constexpr com::DISPID AddNewItem = 17;
inline constexpr com::DISPID IsShowPropertySheet = 18;
inline constexpr com::DISPID UpdateItems = 19;
inline constexpr com::DISPID Items = 20;
inline constexpr com::DISPID ItemOpenUrl = 21;
inline constexpr com::DISPID GetTmpFileName = 22;
inline constexpr com::DISPID DisplayStatus = 23;
inline constexpr com::DISPID IsAllowUrl = 24;
inline constexpr com::DISPID AddAllowUrl = 25;
inline constexpr com::DISPID ReloadAllowList = 26;
inline constexpr com::DISPID InsertSearchHistory = 27;
inline constexpr com::DISPID SearchHistory = 28;
}  // namespace dispid::UpdateChecker

// The checker's events (dispatch interface): sinks implement IDispatch and receive each event
// as a method call through Invoke with LOCALE_USER_DEFAULT; results are ignored.
//   OnHpUpdate(IUpdateChecker checker)  - updates were found (outside an all-check run)
//   OnKavoEvent(long id, long param)    - SendKavoEvent, and (1, updated count) when an
//                                          all-check run completes
//   OnUpUpdate2(long Status)            - right after OnHpUpdate: the highest level found
class _IUpdateCheckerEvents : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{D3B8F610-7E29-4A4C-9F56-2C0E18B94A7D}");

  protected:
    ~_IUpdateCheckerEvents() = default;
};

namespace dispid::UpdateCheckerEvents {
inline constexpr com::DISPID OnHpUpdate = 1;
inline constexpr com::DISPID OnKavoEvent = 2;
inline constexpr com::DISPID OnUpUpdate2 = 3;
}  // namespace dispid::UpdateCheckerEvents

}  // namespace kavo
