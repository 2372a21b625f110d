#pragma once

#include <cstdint>

#include "interfaces/IUpdateItem.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"

namespace kavo {

// An ordered collection of IUpdateItem references that can sort itself (dual interface).
class IUpdateItemCollection : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{A17D58E4-3C06-4B9F-92E1-4D8B0F6A7C39}");

    [[nodiscard]] virtual com::HRESULT get_Count(std::int32_t* out) = 0;
    // A new reference to element `index` (0 <= index < Count); E_INVALIDARG otherwise.
    [[nodiscard]] virtual com::HRESULT get_Item(std::int32_t index, IUpdateItem** out) = 0;
    // Appends a reference to `item`; E_INVALIDARG for a null item.
    [[nodiscard]] virtual com::HRESULT Add(IUpdateItem* item) = 0;
    // Reorders the elements by the order `howto` (SortOrder); S_OK for every value, an unknown
    // one changes nothing.
    [[nodiscard]] virtual com::HRESULT Sort(std::int32_t howto) = 0;
    // Elements `first` to `first + count - 1` (as far as there are) as text, one line each:
    // Status, TAB, Level, TAB, Name, TAB, OpenUrl, LF. A client lists a large snapshot in a few
    // calls instead of five per element. E_INVALIDARG for a negative first or count.
    [[nodiscard]] virtual com::HRESULT get_Rows(std::int32_t first, std::int32_t count,
                                                com::Bstr* out) = 0;

  protected:
    ~IUpdateItemCollection() = default;
};

// The orders of Sort. Each puts updated items first (higher level first) and then decides by
// its date.
namespace SortOrder {
inline constexpr std::int32_t UpdatedFirst = 0;  // no date key
inline constexpr std::int32_t LastOpenedAscending = 1;
inline constexpr std::int32_t LastOpenedDescending = 2;
inline constexpr std::int32_t LastModifiedAscending = 3;
inline constexpr std::int32_t LastModifiedDescending = 4;
inline constexpr std::int32_t LastCheckedAscending = 5;
inline constexpr std::int32_t LastCheckedDescending = 6;
}  // namespace SortOrder

namespace dispid::UpdateItemCollection {
inline constexpr com::DISPID Count = 1;
inline constexpr com::DISPID Item = 2;
inline constexpr com::DISPID Add = 3;
inline constexpr com::DISPID Sort = 4;
inline constexpr com::DISPID Rows = 5;
}  // namespace dispid::UpdateItemCollection

}  // namespace kavo
