#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Date.h"
#include "platform/com/Dispatch.h"

namespace kavo {

// A snapshot of one watched page handed to clients: a plain property bag (dual interface).
// Strings may be null; dates are automation dates without a time zone. Every member returns S_OK
// (E_POINTER for a null out pointer).
class IUpdateItem : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{5C9E3A72-B1D4-4E68-8F20-A7D3C91E6B05}");

    [[nodiscard]] virtual com::HRESULT get_Name(com::Bstr* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_Name(const com::Bstr& value) = 0;
    [[nodiscard]] virtual com::HRESULT get_OpenUrl(com::Bstr* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_OpenUrl(const com::Bstr& value) = 0;
    [[nodiscard]] virtual com::HRESULT get_Status(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_Status(std::int32_t value) = 0;
    [[nodiscard]] virtual com::HRESULT get_LastOpened(com::Date* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_LastOpened(com::Date value) = 0;
    [[nodiscard]] virtual com::HRESULT get_LastChecked(com::Date* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_LastChecked(com::Date value) = 0;
    [[nodiscard]] virtual com::HRESULT get_LastModified(com::Date* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_LastModified(com::Date value) = 0;
    [[nodiscard]] virtual com::HRESULT get_Level(std::int32_t* out) = 0;
    [[nodiscard]] virtual com::HRESULT put_Level(std::int32_t value) = 0;

  protected:
    ~IUpdateItem() = default;
};

namespace dispid::UpdateItem {
inline constexpr com::DISPID Name = 1;
inline constexpr com::DISPID OpenUrl = 2;
inline constexpr com::DISPID Status = 3;
inline constexpr com::DISPID LastOpened = 4;
inline constexpr com::DISPID LastChecked = 5;
inline constexpr com::DISPID LastModified = 6;
inline constexpr com::DISPID Level = 7;
}  // namespace dispid::UpdateItem

}  // namespace kavo
