#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <vector>

#include "server/engine/TargetItem.h"

namespace kavo::engine {

// The server's one list of watched pages and its changed flag (ItemsDirty). Its order means
// nothing by itself: the scheduler rotates it. Used on the server's user-interface thread only.
//
// The list sets ItemsDirty itself when items are added, removed or cleared; a change to a record,
// and anything else that must reach the data file, is marked by its maker with SetItemsDirty().
// Rotation does not mark the list changed.
class ItemList {
  public:
    using Items = std::deque<TargetItemRef>;
    using const_iterator = Items::const_iterator;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const TargetItemRef& operator[](std::size_t index) const { return items_[index]; }
    const TargetItemRef& front() const { return items_.front(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    // Appends an item (a null reference is ignored) and sets ItemsDirty.
    void Append(TargetItemRef item);
    // Removes the item from the list (its other holders keep it alive); sets ItemsDirty when it was
    // there. False when it was not in the list.
    bool Remove(const TargetItem* item);
    // Removes the item at `index` (sets ItemsDirty); false when out of range.
    bool RemoveAt(std::size_t index);
    // Empties the list and sets ItemsDirty when it held anything.
    void Clear();

    // Takes the front item and appends it at the back; returns it (null for an empty list).
    TargetItemRef Rotate();

    // Reorders the items by `less` (a strict weak order on TargetItemRef); the settings window's
    // column sort. Stable or not as asked. Does not set ItemsDirty.
    template <typename Less>
    void Sort(Less less, bool stable) {
        if (stable) {
            std::stable_sort(items_.begin(), items_.end(), less);
        } else {
            std::sort(items_.begin(), items_.end(), less);
        }
    }

    // Replaces every item by `items` in their order (null references are dropped); ItemsDirty is
    // left as it was. The list's references to the old items are released.
    void ReplaceAll(std::vector<TargetItemRef> items);

    // The position of the item, or size() when absent.
    std::size_t IndexOf(const TargetItem* item) const;

    bool ItemsDirty() const { return dirty_; }
    void SetItemsDirty(bool dirty = true) { dirty_ = dirty; }

  private:
    Items items_;
    bool dirty_ = false;
};

}  // namespace kavo::engine
