#pragma once

// The IDispatch members of an object called only by dispatch identifier (event sinks and the
// like): no type information, no names.

#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

namespace kavo::tovel {

template <typename... Interfaces>
class PlainDispatch : public com::ComObject<Interfaces...> {
  public:
    com::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return com::S_OK;
    }
    com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID,
                               com::DISPID*) override {
        return com::DISP_E_UNKNOWNNAME;
    }

  protected:
    ~PlainDispatch() override = default;
};

}  // namespace kavo::tovel
