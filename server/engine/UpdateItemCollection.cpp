/*
 * Keeps an ordered list of page snapshots that clients can count, index, sort and read in bulk as
 * text. MakeSnapshotCollection fills it by passing one new snapshot for each chosen list item
 * through Add, whose refusal of null is what lets Sort dereference elements unchecked. Sort first
 * reads the elements' properties into keys and then compares only those keys. get_Rows joins a
 * range of elements into one string, so a client needs one call instead of several for each
 * element.
 */
#include "server/engine/UpdateItemCollection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/com/IgnoreFailure.h"
#include "server/engine/UpdateItem.h"

namespace kavo::engine {

using com::E_INVALIDARG;
using com::E_POINTER;
using com::FAILED;
using com::HRESULT;
using com::S_OK;

namespace {

// What Sort compares, read once per element. `level` is read only for updated elements, and `date`
// has a meaning only when the chosen order names a date.
struct SortKey {
    bool updated = false;
    std::int32_t level = 0;
    double date = 0;
};

enum class Direction { None, Ascending, Descending };

SortKey ReadKey(IUpdateItem* item, std::int32_t howto) {
    SortKey key;
    std::int32_t status = -1;
    // A status that cannot be read counts as -1, so the element sorts with those not updated. The
    // value is set again in case the failing getter wrote to it.
    if (FAILED(item->get_Status(&status))) {
        status = -1;
    }
    key.updated = status == 0;
    if (key.updated && FAILED(item->get_Level(&key.level))) {
        key.level = 0;
    }
    com::Date date;
    HRESULT hr = S_OK;
    switch (howto) {
        case SortOrder::LastOpenedAscending:
        case SortOrder::LastOpenedDescending:
            hr = item->get_LastOpened(&date);
            break;
        case SortOrder::LastModifiedAscending:
        case SortOrder::LastModifiedDescending:
            hr = item->get_LastModified(&date);
            break;
        case SortOrder::LastCheckedAscending:
        case SortOrder::LastCheckedDescending:
            hr = item->get_LastChecked(&date);
            break;
        // UpdatedFirst reads no date; the comparator does not look at it then, because the
        // direction is None.
        default:
            break;
    }
    // NaN compares false with every number, which would break the ordering std::sort requires, so
    // it becomes minus infinity, as does a failed read. Among elements of equal standing these
    // come first in an ascending order and last in a descending one.
    key.date =
        FAILED(hr) || std::isnan(date.days) ? -std::numeric_limits<double>::infinity() : date.days;
    return key;
}

}  // namespace

UpdateItemCollection::UpdateItemCollection(com::ModuleCount* module) {
    if (module) {
        lock_.emplace(*module);
    }
}

const com::DispatchTable<UpdateItemCollection>& UpdateItemCollection::DispatchMembers() {
    using T = com::DispatchTable<UpdateItemCollection>;
    namespace id = dispid::UpdateItemCollection;
    static const T table{
        T::PropGet(u"Count", id::Count, &UpdateItemCollection::get_Count),
        T::PropGet(u"Item", id::Item, &UpdateItemCollection::get_Item),
        T::Method(u"Add", id::Add, &UpdateItemCollection::Add),
        T::Method(u"Sort", id::Sort, &UpdateItemCollection::Sort),
        T::PropGet(u"Rows", id::Rows, &UpdateItemCollection::get_Rows),
    };
    return table;
}

HRESULT UpdateItemCollection::get_Count(std::int32_t* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = static_cast<std::int32_t>(items_.size());
    return S_OK;
}

HRESULT UpdateItemCollection::get_Item(std::int32_t index, IUpdateItem** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size() || !items_[index]) {
        return E_INVALIDARG;
    }
    // QueryInterface gives the caller a reference of its own, which the caller must release and
    // which can outlive the collection.
    return items_[index]->QueryInterface(IUpdateItem::iid, reinterpret_cast<void**>(out));
}

HRESULT UpdateItemCollection::Add(IUpdateItem* item) {
    if (!item) {
        return E_INVALIDARG;
    }
    items_.emplace_back(item);
    return S_OK;
}

HRESULT UpdateItemCollection::Sort(std::int32_t howto) {
    // An order outside the known range is not an error: the list stays as it is and the call
    // succeeds.
    if (howto < SortOrder::UpdatedFirst || howto > SortOrder::LastCheckedDescending) {
        return S_OK;
    }
    // After UpdatedFirst, odd order values ascend and even ones descend (3 gives Ascending, 4
    // Descending), so new SortOrder values must keep that pattern.
    const Direction direction = howto == SortOrder::UpdatedFirst ? Direction::None
                                : howto % 2 == 1                 ? Direction::Ascending
                                                                 : Direction::Descending;
    std::vector<std::pair<SortKey, com::ComPtr<IUpdateItem>>> keyed;
    keyed.reserve(items_.size());
    for (auto& item : items_) {
        // The key is read before the reference moves out. From here until the loop after the sort
        // the slots of items_ are without their elements, so nothing in between may return early.
        keyed.emplace_back(ReadKey(item.Get(), howto), std::move(item));
    }
    // With Status/Level pairs 0/1, 5/9 and 0/3 the result is 0/3, 0/1, 5/9: the 9 has no effect,
    // as levels are compared only between updated elements.
    std::sort(keyed.begin(), keyed.end(), [direction](const auto& x, const auto& y) {
        const SortKey& a = x.first;
        const SortKey& b = y.first;
        if (a.updated != b.updated) {
            return a.updated;
        }
        if (a.updated && a.level != b.level) {
            return a.level > b.level;
        }
        switch (direction) {
            case Direction::Ascending:
                return a.date < b.date;
            case Direction::Descending:
                return a.date > b.date;
            case Direction::None:
                break;
        }
        return false;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        items_[i] = std::move(keyed[i].second);
    }
    return S_OK;
}

HRESULT UpdateItemCollection::get_Rows(std::int32_t first, std::int32_t count, com::Bstr* out) {
    if (!out) {
        return E_POINTER;
    }
    if (first < 0 || count < 0) {
        return E_INVALIDARG;
    }
    // Both ends are cut to the list, so a range past the end gives fewer rows or an empty string,
    // not an error. With 5 elements, first 3 and count 10 give begin 3 and end min(5, 13) = 5: two
    // rows.
    const std::size_t begin = std::min(items_.size(), static_cast<std::size_t>(first));
    const std::size_t end = std::min(items_.size(), begin + static_cast<std::size_t>(count));
    const auto number = [](std::int32_t value) {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    };
    std::u16string rows;
    for (std::size_t i = begin; i < end; ++i) {
        IUpdateItem* item = items_[i].Get();
        std::int32_t status = 0;
        std::int32_t level = 0;
        com::Bstr name;
        com::Bstr openUrl;
        // The reads stop at the first failure, when some fields may already be filled; clearing
        // all four keeps a row from mixing real and default values.
        if (item && (FAILED(item->get_Status(&status)) || FAILED(item->get_Level(&level)) ||
                     FAILED(item->get_Name(&name)) || FAILED(item->get_OpenUrl(&openUrl)))) {
            status = level = 0;
            name = openUrl = com::Bstr();
        }
        rows += number(status);
        rows += u'\t';
        rows += number(level);
        rows += u'\t';
        rows += name.Value();
        rows += u'\t';
        rows += openUrl.Value();
        rows += u'\n';
    }
    *out = com::Bstr(std::move(rows));
    return S_OK;
}

com::ComPtr<IUpdateItemCollection> MakeSnapshotCollection(const ItemList& list, bool updatedOnly,
                                                          com::ModuleCount* module) {
    com::ComPtr<UpdateItemCollection> collection = com::MakeComObject<UpdateItemCollection>(module);
    for (const TargetItemRef& item : list) {
        if (!updatedOnly || item->status == ItemStatus::Updated) {
            // The temporary pointer lives until the end of this statement, long enough for Add to
            // take the collection's own reference.
            IgnoreFailure(collection->Add(MakeUpdateItemSnapshot(*item, module).Get()),
                          "a snapshot is never null");
        }
    }
    return com::ComPtr<IUpdateItemCollection>(collection.Get());
}

}  // namespace kavo::engine
