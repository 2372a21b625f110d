/*
 * Edits the list in place, matching items by object address rather than contents, so a search
 * scans from the front. Append and ReplaceAll drop nulls, so stored references are non-null.
 * Indexes hold only until the next removal or rotation.
 */
#include "server/engine/ItemList.h"

#include <algorithm>

namespace kavo::engine {

void ItemList::Append(TargetItemRef item) {
    if (!item) {
        return;
    }
    items_.push_back(std::move(item));
    dirty_ = true;
}

bool ItemList::Remove(const TargetItem* item) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [item](const TargetItemRef& r) { return r.get() == item; });
    if (it == items_.end()) {
        return false;
    }
    // Only the first match goes; Append accepts duplicates, so a second entry would stay.
    items_.erase(it);
    dirty_ = true;
    return true;
}

bool ItemList::RemoveAt(std::size_t index) {
    if (index >= items_.size()) {
        return false;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    dirty_ = true;
    return true;
}

void ItemList::Clear() {
    if (!items_.empty()) {
        items_.clear();
        dirty_ = true;
    }
}

TargetItemRef ItemList::Rotate() {
    if (items_.empty()) {
        return nullptr;
    }
    // A, B, C becomes B, C, A and returns A; the local reference keeps the item alive between pop
    // and push.
    TargetItemRef item = std::move(items_.front());
    items_.pop_front();
    items_.push_back(item);
    return item;
}

void ItemList::ReplaceAll(std::vector<TargetItemRef> items) {
    Items fresh;
    for (auto& item : items) {
        if (item) {
            fresh.push_back(std::move(item));
        }
    }
    // The old references now sit in fresh and are released on return.
    items_.swap(fresh);
}

std::size_t ItemList::IndexOf(const TargetItem* item) const {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [item](const TargetItemRef& r) { return r.get() == item; });
    // An absent item yields size(), which RemoveAt rejects.
    return static_cast<std::size_t>(it - items_.begin());
}

}  // namespace kavo::engine
