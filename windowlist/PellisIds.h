#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

namespace kavo::windowlist {

inline constexpr com::GUID CLSID_Lirra = com::MakeGuid("{3D9C6B27-F0A5-4E81-A942-C6B17E05D3F8}");
inline constexpr com::GUID LIBID_Pellis = com::MakeGuid("{3D9C6B27-F0A5-4E81-A942-C6B17E05D3F9}");

// The bar's own dispatch interface; it has no members.
class ILirra : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{3D9C6B27-F0A5-4E81-A942-C6B17E05D3FA}");

  protected:
    ~ILirra() = default;
};

}  // namespace kavo::windowlist
