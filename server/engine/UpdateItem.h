#pragma once

#include <cstdint>
#include <optional>

#include "interfaces/IUpdateItem.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "server/engine/TargetItem.h"

namespace kavo::engine {

// The class UpdateItem: a plain property bag that carries a snapshot of one watched page to a
// client. A new object has Level 1 and every other value 0 or a null string. While it lives it
// holds a lock on `module` (the server's count of live objects), when one is given.
class UpdateItem final : public com::DispatchObject<UpdateItem, IUpdateItem> {
  public:
    explicit UpdateItem(com::ModuleCount* module = nullptr);

    static const com::DispatchTable<UpdateItem>& DispatchMembers();

    com::HRESULT get_Name(com::Bstr* out) override;
    com::HRESULT put_Name(const com::Bstr& value) override;
    com::HRESULT get_OpenUrl(com::Bstr* out) override;
    com::HRESULT put_OpenUrl(const com::Bstr& value) override;
    com::HRESULT get_Status(std::int32_t* out) override;
    com::HRESULT put_Status(std::int32_t value) override;
    com::HRESULT get_LastOpened(com::Date* out) override;
    com::HRESULT put_LastOpened(com::Date value) override;
    com::HRESULT get_LastChecked(com::Date* out) override;
    com::HRESULT put_LastChecked(com::Date value) override;
    com::HRESULT get_LastModified(com::Date* out) override;
    com::HRESULT put_LastModified(com::Date value) override;
    com::HRESULT get_Level(std::int32_t* out) override;
    com::HRESULT put_Level(std::int32_t value) override;

  private:
    ~UpdateItem() override = default;

    std::optional<com::ModuleLock> lock_;
    com::Bstr name_;
    com::Bstr openUrl_;
    std::int32_t status_ = 0;
    com::Date lastOpened_;
    com::Date lastChecked_;
    com::Date lastModified_;
    std::int32_t level_ = 1;
};

// Fills a snapshot from a record: the name, the URL to open (the target URL when the open URL is
// empty), level, status, and the three dates as automation dates without any time-zone change
// (a date never set leaves the property as it was).
void FillUpdateItem(IUpdateItem& item, const TargetItem& target);

// A new UpdateItem filled from `target`.
[[nodiscard]] com::ComPtr<IUpdateItem> MakeUpdateItemSnapshot(const TargetItem& target,
                                                              com::ModuleCount* module = nullptr);

}  // namespace kavo::engine
