#pragma once

// Stand-ins for the checker's item classes, served by the bus test server and made by the bus
// test in its own process: a property bag and a list that sorts updated items by level. Enough
// to drive the typed proxies through string, number and date properties and through methods
// that take and return objects; the checker's own classes are tested with the server.

#include <map>
#include <memory>
#include <vector>

#include "interfaces/IUpdateItem.h"
#include "interfaces/IUpdateItemCollection.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/PlainDispatch.h"

namespace kavo::combus::test {

// What both stand-ins share: a lock on the server's count of live objects while one lives, when
// made with that count.
template <typename I>
class CountedObject : public com::PlainDispatch<I> {
  public:
    CountedObject() = default;
    explicit CountedObject(com::ModuleCount& module)
        : lock_(std::make_unique<com::ModuleLock>(module)) {}

  protected:
    ~CountedObject() override = default;

  private:
    std::unique_ptr<com::ModuleLock> lock_;
};

// Every property is kept by its dispatch identifier, so that a late-bound put and a vtable get
// meet in one place; Level is 1 and everything else empty until put.
class FakeItem final : public CountedObject<IUpdateItem> {
  public:
    using CountedObject::CountedObject;

    com::HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t flags,
                        const com::DispParams& params, com::Variant* result, com::ExcepInfo*,
                        std::uint32_t*) override;

    com::HRESULT get_Name(com::Bstr* out) override { return Get(dispid::UpdateItem::Name, out); }
    com::HRESULT put_Name(const com::Bstr& v) override { return Put(dispid::UpdateItem::Name, v); }
    com::HRESULT get_OpenUrl(com::Bstr* out) override {
        return Get(dispid::UpdateItem::OpenUrl, out);
    }
    com::HRESULT put_OpenUrl(const com::Bstr& v) override {
        return Put(dispid::UpdateItem::OpenUrl, v);
    }
    com::HRESULT get_Status(std::int32_t* out) override {
        return Get(dispid::UpdateItem::Status, out);
    }
    com::HRESULT put_Status(std::int32_t v) override { return Put(dispid::UpdateItem::Status, v); }
    com::HRESULT get_LastOpened(com::Date* out) override {
        return Get(dispid::UpdateItem::LastOpened, out);
    }
    com::HRESULT put_LastOpened(com::Date v) override {
        return Put(dispid::UpdateItem::LastOpened, v);
    }
    com::HRESULT get_LastChecked(com::Date* out) override {
        return Get(dispid::UpdateItem::LastChecked, out);
    }
    com::HRESULT put_LastChecked(com::Date v) override {
        return Put(dispid::UpdateItem::LastChecked, v);
    }
    com::HRESULT get_LastModified(com::Date* out) override {
        return Get(dispid::UpdateItem::LastModified, out);
    }
    com::HRESULT put_LastModified(com::Date v) override {
        return Put(dispid::UpdateItem::LastModified, v);
    }
    com::HRESULT get_Level(std::int32_t* out) override {
        return Get(dispid::UpdateItem::Level, out);
    }
    com::HRESULT put_Level(std::int32_t v) override { return Put(dispid::UpdateItem::Level, v); }

  private:
    ~FakeItem() override = default;

    com::Variant Value(com::DISPID id) const;
    com::HRESULT Put(com::DISPID id, com::Variant value);
    com::HRESULT Get(com::DISPID id, com::Bstr* out) const;
    com::HRESULT Get(com::DISPID id, std::int32_t* out) const;
    com::HRESULT Get(com::DISPID id, com::Date* out) const;

    std::map<com::DISPID, com::Variant> values_;
};

// Count, Item, Add and Sort, late-bound and through the vtable. Sort knows one order,
// SortOrder::UpdatedFirst (status 0 first, higher level first among them); Rows is not offered.
class FakeItemList final : public CountedObject<IUpdateItemCollection> {
  public:
    using CountedObject::CountedObject;

    com::HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t flags,
                        const com::DispParams& params, com::Variant* result, com::ExcepInfo*,
                        std::uint32_t*) override;

    com::HRESULT get_Count(std::int32_t* out) override;
    com::HRESULT get_Item(std::int32_t index, IUpdateItem** out) override;
    com::HRESULT Add(IUpdateItem* item) override;
    com::HRESULT Sort(std::int32_t howto) override;
    com::HRESULT get_Rows(std::int32_t, std::int32_t, com::Bstr*) override {
        return com::E_NOTIMPL;
    }

  private:
    ~FakeItemList() override = default;

    std::vector<com::ComPtr<IUpdateItem>> items_;
};

}  // namespace kavo::combus::test
