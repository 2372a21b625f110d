#pragma once

// CBrowserEventSink: the toolbar's connection to DWebBrowserEvents2 of its browser. It calls the
// toolbar's handler table for the events the toolbar cares about, and disconnects itself at
// OnQuit.

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/PlainDispatch.h"
#include "toolbar/band/BrowserEvents.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::tovel {

class CBrowserEventSink final : public com::PlainDispatch<com::IDispatch> {
  public:
    // Advises a new sink on the browser's connection point; null when the browser has none or
    // refuses the sink.
    static com::ComPtr<CBrowserEventSink> Connect(browser::IWebBrowser2* browser,
                                                  BrowserEventHandlers* handlers);
    // Unadvises and forgets the handlers; safe to call more than once.
    void Disconnect();
    bool Connected() const { return cookie_ != 0; }

    com::HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t, const com::DispParams& params,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override;

  protected:
    void* QueryExtraInterface(const com::GUID& iid) override;

  private:
    explicit CBrowserEventSink(BrowserEventHandlers* handlers) : handlers_(handlers) {}
    ~CBrowserEventSink() override = default;
    template <typename T, typename... Args>
    friend com::ComPtr<T> com::MakeComObject(Args&&... args);

    com::ModuleLock lock_{TovelModule()};
    BrowserEventHandlers* handlers_;
    com::ComPtr<com::IConnectionPoint> point_;
    std::uint32_t cookie_ = 0;
};

}  // namespace kavo::tovel
