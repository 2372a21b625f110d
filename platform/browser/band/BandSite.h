#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/ComObject.h"

namespace kavo::browser {

class BrowserWindow;

// The site the browser gives one band or explorer bar: its window (the band's parent), the
// input-object site the band reports focus changes to, and through IServiceProvider the
// browser of the window as IWebBrowser2.
class BandSite final : public com::ComObject<IOleWindow, IInputObjectSite, IOleCommandTarget,
                                             com::IServiceProvider> {
  public:
    using FocusChanged = std::function<void(bool hasFocus)>;

    static com::ComPtr<BandSite> Make(BrowserWindow* window, QWidget* siteWindow,
                                      FocusChanged focusChanged);

    // The band is gone: the site forgets its window and its browser.
    void Detach();

    HRESULT GetWindow(WindowHandle* window) override;
    HRESULT ContextSensitiveHelp(BOOL enterMode) override;
    HRESULT OnFocusChangeIS(com::IUnknown* object, BOOL hasFocus) override;
    HRESULT Exec(const GUID* group, std::uint32_t command, std::uint32_t options,
                 const com::Variant* in, com::Variant* out) override;
    HRESULT QueryService(const GUID& service, const GUID& iid, void** out) override;

  private:
    BandSite() = default;
    ~BandSite() override = default;

    QPointer<BrowserWindow> window_;
    QPointer<QWidget> siteWindow_;
    FocusChanged focusChanged_;
};

}  // namespace kavo::browser
