#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <vector>

class QWebEngineNewWindowRequest;

#include "platform/browser/BrowserEvents.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"

namespace kavo::browser {

class BrowserWindow;

// The browser object of one window (`frame` empty) or of one of its frames. The window's object
// sources DWebBrowserEvents2 and is the frame of the top page's events; frames get objects of
// their own, the same one for the same frame while the window lives.
class WebBrowser final
    : public com::DispatchObject<WebBrowser, IWebBrowser2, com::IConnectionPointContainer> {
  public:
    // The window's browser object, made on first use; its events follow the window's page.
    static com::ComPtr<WebBrowser> Of(BrowserWindow* window);
    // The object of a frame of the window (the window's own object for the top frame).
    com::ComPtr<WebBrowser> Frame(const FrameId& frame);
    // The window of a browser object (null for other objects or a closed window).
    static BrowserWindow* WindowOf(com::IUnknown* browser);

    static const com::DispatchTable<WebBrowser>& DispatchMembers();

    BrowserWindow* Window() const { return window_.data(); }
    const FrameId& FrameIdentity() const { return frame_; }
    // Fires OnQuit once, when the window starts closing (before its bands are closed).
    void NotifyQuit();

    HRESULT GoBack() override;
    HRESULT GoForward() override;
    HRESULT Navigate(Bstr url, Variant flags, Variant targetFrameName, Variant postData,
                     Variant headers) override;
    HRESULT Navigate2(Variant url, Variant flags, Variant targetFrameName, Variant postData,
                      Variant headers) override;
    HRESULT Refresh() override;
    HRESULT Stop() override;
    HRESULT Quit() override;
    HRESULT ShowBrowserBar(Variant clsid, Variant show, Variant size) override;
    HRESULT get_HWND(std::int32_t* window) override;
    HRESULT get_LocationURL(Bstr* url) override;
    HRESULT get_LocationName(Bstr* name) override;
    HRESULT get_Document(com::IDispatch** document) override;
    HRESULT get_Busy(VARIANT_BOOL* busy) override;
    HRESULT get_ReadyState(std::int32_t* state) override;
    HRESULT get_ToolBar(std::int32_t* shown) override;
    HRESULT put_ToolBar(std::int32_t shown) override;
    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;

    HRESULT FindConnectionPoint(const GUID& iid, com::IConnectionPoint** point) override;

    // Fires an event of DWebBrowserEvents2 to the connected sinks (arguments in call order).
    void Fire(com::DISPID id, std::vector<Variant> args);
    std::size_t SinkCount() const { return events_.SinkCount(); }

  private:
    WebBrowser(BrowserWindow* window, WebBrowser* top, FrameId frame);
    ~WebBrowser() override;
    void ConnectEvents();
    HRESULT NavigateTo(const QString& url, std::int32_t flags, const QString& target,
                       const QByteArray& postData, const QString& headers);
    bool NavigateFrameNamed(const QString& name, const QString& url);
    HRESULT OpenNewWindow(const QString& url, const QString& name, const QByteArray& postData,
                          const QString& headers);
    void OnBeforeNavigate(NavigationRequest& request);
    void OnNewWindow(NewWindowRequest& request, QWebEngineNewWindowRequest* engine);
    com::IDispatch* AsDispatch() { return static_cast<IWebBrowser2*>(this); }

    QPointer<BrowserWindow> window_;
    WebBrowser* top_;  // the window's object (this for the top frame); frames are held by it
    FrameId frame_;
    com::DispatchConnectionPoint events_{*this, DWebBrowserEvents2::iid};
    QHash<QString, com::ComPtr<WebBrowser>> frames_;
    static constexpr std::int32_t kToolBarUnset = -1;  // as the window is (pop-ups have none)
    std::int32_t toolBar_ = kToolBarUnset;
    bool quitSent_ = false;
    QObject* connections_ = nullptr;
};

}  // namespace kavo::browser
