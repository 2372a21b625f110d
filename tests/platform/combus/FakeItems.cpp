/*
 * Keeps update items and a list of them in memory, reachable late-bound through Invoke or directly
 * through the vtable methods. Item writes from both routes end in Put and reads in Value, so a
 * value stored one way is seen the other way. The list's Invoke unpacks one argument and passes it
 * to the matching vtable method. Sort reads status and level back through the item interface, so
 * it also works on items implemented elsewhere.
 */
#include "tests/platform/combus/FakeItems.h"

#include <algorithm>
#include <utility>

namespace kavo::combus::test {

using com::HRESULT;
using com::Variant;

HRESULT FakeItem::Invoke(com::DISPID id, com::LCID, std::uint16_t flags,
                         const com::DispParams& params, Variant* result, com::ExcepInfo*,
                         std::uint32_t*) {
    if (id < dispid::UpdateItem::Name || id > dispid::UpdateItem::Level) {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    // Without the put flag the call is a read, whatever its other flags, and its arguments are
    // ignored. A put with zero or two arguments stores nothing.
    if (flags & com::DISPATCH_PROPERTYPUT) {
        return params.args.size() == 1 ? Put(id, params.args.front().Deref())
                                       : com::DISP_E_BADPARAMCOUNT;
    }
    if (result) {
        *result = Value(id);
    }
    return com::S_OK;
}

Variant FakeItem::Value(com::DISPID id) const {
    const auto found = values_.find(id);
    if (found != values_.end()) {
        return found->second;
    }
    return id == dispid::UpdateItem::Level ? Variant(std::int32_t{1}) : Variant();
}

HRESULT FakeItem::Put(com::DISPID id, Variant value) {
    values_[id] = std::move(value);
    return com::S_OK;
}

HRESULT FakeItem::Get(com::DISPID id, com::Bstr* out) const {
    *out = Value(id).BstrValue();
    return com::S_OK;
}

HRESULT FakeItem::Get(com::DISPID id, std::int32_t* out) const {
    *out = Value(id).IntValue();
    return com::S_OK;
}

HRESULT FakeItem::Get(com::DISPID id, com::Date* out) const {
    *out = Value(id).DateValue();
    return com::S_OK;
}

HRESULT FakeItemList::Invoke(com::DISPID id, com::LCID, std::uint16_t,
                             const com::DispParams& params, Variant* result, com::ExcepInfo*,
                             std::uint32_t*) {
    namespace d = dispid::UpdateItemCollection;
    // Dispatch arguments arrive in reverse order, so back() is the first one in call order. Count
    // passes none and gets an empty Variant here.
    const Variant argument = params.args.empty() ? Variant() : params.args.back().Deref();
    HRESULT hr = com::S_OK;
    switch (id) {
        case d::Count: {
            std::int32_t count = 0;
            hr = get_Count(&count);
            *result = Variant(count);
            return hr;
        }
        case d::Item: {
            com::ComPtr<IUpdateItem> item;
            hr = get_Item(argument.IntValue(), &item);
            if (com::SUCCEEDED(hr)) {
                *result = Variant(com::ComPtr<com::IDispatch>(item.Get()));
            }
            return hr;
        }
        case d::Add: {
            com::ComPtr<IUpdateItem> item;
            if (!argument.UnknownValue() ||
                com::FAILED(argument.UnknownValue()->QueryInterface(&item))) {
                return com::E_INVALIDARG;
            }
            return Add(item.Get());
        }
        case d::Sort:
            return Sort(argument.IntValue());
        default:
            return com::DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT FakeItemList::get_Count(std::int32_t* out) {
    *out = static_cast<std::int32_t>(items_.size());
    return com::S_OK;
}

HRESULT FakeItemList::get_Item(std::int32_t index, IUpdateItem** out) {
    *out = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
        return com::E_INVALIDARG;
    }
    return items_[index]->QueryInterface(out);
}

HRESULT FakeItemList::Add(IUpdateItem* item) {
    if (!item) {
        return com::E_INVALIDARG;
    }
    items_.emplace_back(item);
    return com::S_OK;
}

// Sorts descending on the pair (status is 0, level). Items given as (status, level) = (0,1),
// (1,9), (0,3) get keys (true,1), (false,9), (true,3) and end as (0,3), (0,1), (1,9). Equal keys
// keep their order.
HRESULT FakeItemList::Sort(std::int32_t howto) {
    if (howto != SortOrder::UpdatedFirst) {
        return com::E_NOTIMPL;
    }
    // Each item is asked once; for an item of the other process that is a call back into it.
    std::vector<std::pair<std::pair<bool, std::int32_t>, com::ComPtr<IUpdateItem>>> keyed;
    for (com::ComPtr<IUpdateItem>& item : items_) {
        std::int32_t status = -1;
        std::int32_t level = 0;
        if (com::FAILED(item->get_Status(&status)) || com::FAILED(item->get_Level(&level))) {
            // An item that can't be read joins those with a nonzero status instead of failing the
            // sort, since items_ has already been partly moved out and must be refilled below.
            status = -1;
        }
        keyed.push_back({{status == 0, level}, std::move(item)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        items_[i] = std::move(keyed[i].second);
    }
    return com::S_OK;
}

}  // namespace kavo::combus::test
