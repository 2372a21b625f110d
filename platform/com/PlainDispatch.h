#pragma once

// The IDispatch members of an object called only by dispatch identifier (event sinks and the
// like): no type information, no names. Derived classes supply Invoke.

#include <cstdint>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

namespace kavo::com {

template <typename... Interfaces>
class PlainDispatch : public ComObject<Interfaces...> {
  public:
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }

  protected:
    ~PlainDispatch() override = default;
};

}  // namespace kavo::com
