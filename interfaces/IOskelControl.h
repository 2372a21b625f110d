#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Hresult.h"

namespace kavo {

// What terminal clients ask of the update checker beyond IUpdateChecker: adding, removing and
// opening single items and the reasons of the last checks. The checker's dispatch table serves
// these members (identifiers from 101) beside those of IUpdateChecker; a client reaches them
// through MakeOskelControlProxy over the checker's IDispatch, in-process or not. Strings are
// UTF-16, CP932 inside the server.
class IOskelControl : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{5B7E2C94-1D3A-4F68-A0B5-C93E71D42F86}");

    // Appends an item with the defaults of a new item of the property sheet; an empty name takes
    // the address. E_INVALIDARG for an address no check can fetch, OSKEL_E_HTTPS_OFF for an https
    // one while https checks are off, S_FALSE while the settings window is open (its list is the
    // one being edited).
    [[nodiscard]] virtual com::HRESULT AddItem(const com::Bstr& url, const com::Bstr& name) = 0;
    // Removes the first item whose name or short name is `name`; S_FALSE when there is none or
    // while the settings window is open.
    [[nodiscard]] virtual com::HRESULT RemoveItem(const com::Bstr& name) = 0;
    // Marks the first item whose name or short name is `name` opened, as the browser's report of
    // its target URL does, and gives the URL to open; S_FALSE when there is none.
    [[nodiscard]] virtual com::HRESULT OpenItem(const com::Bstr& name, com::Bstr* url) = 0;
    // One line an item, in the order of Items: the reason's key, a tab, the reason's text.
    [[nodiscard]] virtual com::HRESULT get_ItemReasons(com::Bstr* out) = 0;

  protected:
    ~IOskelControl() = default;
};

// AddItem of an https address while https checks are off.
inline constexpr com::HRESULT OSKEL_E_HTTPS_OFF = com::MakeHresult(0x80040201);

namespace dispid::OskelControl {
inline constexpr com::DISPID AddItem = 101;
inline constexpr com::DISPID RemoveItem = 102;
inline constexpr com::DISPID OpenItem = 103;
inline constexpr com::DISPID ItemReasons = 104;
}  // namespace dispid::OskelControl

}  // namespace kavo
