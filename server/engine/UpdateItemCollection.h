#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interfaces/IUpdateItemCollection.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "server/engine/ItemList.h"

namespace kavo::engine {

// The class UpdateItemCollection: an ordered array of IUpdateItem references (one reference
// each, released with the collection) that sorts itself by the SortOrder values. While it lives
// it holds a lock on `module` when one is given.
class UpdateItemCollection final
    : public com::DispatchObject<UpdateItemCollection, IUpdateItemCollection> {
  public:
    explicit UpdateItemCollection(com::ModuleCount* module = nullptr);

    static const com::DispatchTable<UpdateItemCollection>& DispatchMembers();

    com::HRESULT get_Count(std::int32_t* out) override;
    com::HRESULT get_Item(std::int32_t index, IUpdateItem** out) override;
    com::HRESULT Add(IUpdateItem* item) override;
    // Updated items (Status 0) first, higher Level first among them; then the date of the order,
    // ascending or descending. Each element's properties are read once before sorting, so an
    // element that answers differently from one call to the next cannot upset the sort; a date
    // that is not a number sorts as the oldest. The order of elements that compare equal is not
    // fixed.
    com::HRESULT Sort(std::int32_t howto) override;
    // An element that cannot be read gives an empty line's fields ("0\t0\t\t").
    com::HRESULT get_Rows(std::int32_t first, std::int32_t count, com::Bstr* out) override;

  private:
    ~UpdateItemCollection() override = default;

    std::optional<com::ModuleLock> lock_;
    std::vector<com::ComPtr<IUpdateItem>> items_;
};

// A new collection holding a snapshot of every item of `list` in list order, or of the items
// with status Updated only.
[[nodiscard]] com::ComPtr<IUpdateItemCollection> MakeSnapshotCollection(
    const ItemList& list, bool updatedOnly, com::ModuleCount* module = nullptr);

}  // namespace kavo::engine
