#pragma once

// What each member of a dispatch object is, for callers that must tell a property read from a
// method call before making either: a script engine whose language has no separate call syntax
// for late-bound objects reads `obj.name` first and calls it only when it is a method.

#include <cstdint>

#include "platform/com/Dispatch.h"

namespace kavo::com {

inline constexpr std::uint32_t kMemberCanGet = 0x1;
inline constexpr std::uint32_t kMemberCanPut = 0x2;
inline constexpr std::uint32_t kMemberCanCall = 0x4;

class IDispatchMemberKinds : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{6E0D5B1A-4C47-4F0E-9B8E-2A1C7D3E5F60}");

    // The kMember* flags of the member with that identifier; DISP_E_MEMBERNOTFOUND when the
    // object has none.
    [[nodiscard]] virtual HRESULT GetMemberKinds(DISPID id, std::uint32_t* kinds) = 0;

  protected:
    ~IDispatchMemberKinds() = default;
};

}  // namespace kavo::com
