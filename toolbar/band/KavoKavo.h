#pragma once

// KavoKavo: the toolbar band the browser makes for each window. It owns the host window and,
// inside it, the toolbar window, which live as long as the band.

#include <QPointer>

#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/ComObject.h"
#include "toolbar/band/ToolBarParts.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::tovel {

class CKavoBandHost;
class CKavoToolBar;

// The band's dispatch interface; no members of its own.
class IKavoKavo : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = IID_IKavoKavo;

  protected:
    ~IKavoKavo() = default;
};

class KavoKavo final : public com::ComObject<browser::IDeskBand, com::IObjectWithSite,
                                             browser::IInputObject, IKavoKavo> {
  public:
    // A band whose toolbars are built from `parts`.
    static com::ComPtr<com::IUnknown> Create(ToolBarParts parts = {});

    // IOleWindow, IDockingWindow, IDeskBand
    com::HRESULT GetWindow(browser::WindowHandle* window) override;
    com::HRESULT ContextSensitiveHelp(browser::BOOL enterMode) override;
    com::HRESULT ShowDW(browser::BOOL show) override;
    com::HRESULT CloseDW(std::uint32_t reserved) override;
    com::HRESULT ResizeBorderDW(const browser::RECT* border, com::IUnknown* site,
                                browser::BOOL reserved) override;
    com::HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode,
                             browser::DESKBANDINFO* info) override;
    // IObjectWithSite
    com::HRESULT SetSite(com::IUnknown* site) override;
    com::HRESULT GetSite(const com::GUID& iid, void** out) override;
    // IInputObject
    com::HRESULT UIActivateIO(browser::BOOL activate, browser::MSG* msg) override;
    com::HRESULT HasFocusIO() override;
    com::HRESULT TranslateAcceleratorIO(browser::MSG* msg) override;
    // IDispatch of IKavoKavo
    com::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override;
    com::HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID,
                               com::DISPID* ids) override;
    com::HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override;

    CKavoToolBar* ToolBar() const;

  private:
    explicit KavoKavo(ToolBarParts parts) : parts_(std::move(parts)) {}
    ~KavoKavo() override;
    template <typename T, typename... Args>
    friend com::ComPtr<T> com::MakeComObject(Args&&... args);

    bool CreateWindows(QWidget* siteWindow);

    com::ModuleLock lock_{TovelModule()};
    ToolBarParts parts_;
    browser::WindowHandle siteWindow_ = 0;
    com::ComPtr<browser::IInputObjectSite> site_;
    QPointer<CKavoBandHost> host_;
};

}  // namespace kavo::tovel
