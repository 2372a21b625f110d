#pragma once

#include "platform/com/Unknown.h"

namespace kavo::com {

// An object that its container sites: SetSite with the site on attach, with null on detach.
class IObjectWithSite : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");

    [[nodiscard]] virtual HRESULT SetSite(IUnknown* site) = 0;
    // The site for iid; E_FAIL (and *out null) without a site.
    [[nodiscard]] virtual HRESULT GetSite(const GUID& iid, void** out) = 0;

  protected:
    ~IObjectWithSite() = default;
};

// Services of a container, asked for by service identifier and interface.
class IServiceProvider : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{6D5140C1-7436-11CE-8034-00AA006009FA}");

    [[nodiscard]] virtual HRESULT QueryService(const GUID& service, const GUID& iid,
                                               void** out) = 0;

  protected:
    ~IServiceProvider() = default;
};

}  // namespace kavo::com
