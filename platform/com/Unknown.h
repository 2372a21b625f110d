#pragma once

#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/Hresult.h"

namespace kavo::com {

using ULONG = std::uint32_t;

// The root of every COM interface. An interface derived from another names it as `Base`, so that
// ComObject's QueryInterface answers the base interfaces' identifiers too.
class IUnknown {
  public:
    static constexpr GUID iid = MakeGuid("{00000000-0000-0000-C000-000000000046}");

    [[nodiscard]] virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Typed QueryInterface: `obj->QueryInterface(&dispatch)` with `IDispatch* dispatch`.
    template <typename T>
    [[nodiscard]] HRESULT QueryInterface(T** out) {
        return QueryInterface(T::iid, reinterpret_cast<void**>(out));
    }

  protected:
    ~IUnknown() = default;
};

}  // namespace kavo::com
