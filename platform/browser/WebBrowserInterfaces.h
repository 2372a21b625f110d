#pragma once

// The browser object, its events and the address-bar search hooks.

#include <cstdint>

#include "platform/com/Dispatch.h"

namespace kavo::browser {

using com::Bstr;
using com::DISPID;
using com::GUID;
using com::HRESULT;
using com::MakeGuid;
using com::Variant;
using com::VARIANT_BOOL;

// READYSTATE values of `ReadyState`.
inline constexpr std::int32_t READYSTATE_UNINITIALIZED = 0;
inline constexpr std::int32_t READYSTATE_LOADING = 1;
inline constexpr std::int32_t READYSTATE_LOADED = 2;
inline constexpr std::int32_t READYSTATE_INTERACTIVE = 3;
inline constexpr std::int32_t READYSTATE_COMPLETE = 4;

// The browser of one window (the top-level browser) or of one frame. Frames answer the
// navigation calls and the location and document properties; the window calls act on the whole
// window.
class IWebBrowser2 : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}");

    [[nodiscard]] virtual HRESULT GoBack() = 0;
    [[nodiscard]] virtual HRESULT GoForward() = 0;
    // flags, target frame name, post data (a byte array) and headers may be empty. A target name
    // that no frame or window has opens a new window.
    [[nodiscard]] virtual HRESULT Navigate(Bstr url, Variant flags, Variant targetFrameName,
                                           Variant postData, Variant headers) = 0;
    virtual HRESULT Navigate2(Variant url, Variant flags, Variant targetFrameName, Variant postData,
                              Variant headers) = 0;
    [[nodiscard]] virtual HRESULT Refresh() = 0;
    [[nodiscard]] virtual HRESULT Stop() = 0;
    [[nodiscard]] virtual HRESULT Quit() = 0;
    // clsid: the bar's class id as text "{...}"; show: a boolean; size: ignored.
    [[nodiscard]] virtual HRESULT ShowBrowserBar(Variant clsid, Variant show, Variant size) = 0;

    // The top-level window of class "IEFrame" (a handle of kavo::browser::WidgetOf).
    [[nodiscard]] virtual HRESULT get_HWND(std::int32_t* window) = 0;
    [[nodiscard]] virtual HRESULT get_LocationURL(Bstr* url) = 0;
    [[nodiscard]] virtual HRESULT get_LocationName(Bstr* name) = 0;
    // The document (IHTMLDocument2 through IDispatch); null while none is shown or reachable.
    [[nodiscard]] virtual HRESULT get_Document(com::IDispatch** document) = 0;
    [[nodiscard]] virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;
    [[nodiscard]] virtual HRESULT get_ReadyState(std::int32_t* state) = 0;
    // Non-zero when the window shows its toolbars (windows opened by pages with toolbar=no do not).
    [[nodiscard]] virtual HRESULT get_ToolBar(std::int32_t* shown) = 0;
    [[nodiscard]] virtual HRESULT put_ToolBar(std::int32_t shown) = 0;
    [[nodiscard]] virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
    [[nodiscard]] virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;

  protected:
    ~IWebBrowser2() = default;
};

// The service under which a band's site gives the browser (QueryService(IWebBrowserApp::iid,
// IWebBrowser2::iid, ...)).
struct IWebBrowserApp {
    static constexpr GUID iid = MakeGuid("{0002DF05-0000-0000-C000-000000000046}");
};

// The browser's event interface; sinks connect through IConnectionPointContainer.
// Arguments (in call order); all but the frame come by reference (VT_BYREF|VT_VARIANT):
//   BeforeNavigate2(frame, url, flags, target frame name, post data (a byte array when there
//                   is any, else empty), headers, cancel bool)
//   NewWindow2(new window dispatch, cancel bool)
//   NavigateComplete2(frame, url), DocumentComplete(frame, url); TitleChange(title) by value
// The frame is the browser itself for the top page, a browser object of its own for a frame.
struct DWebBrowserEvents2 {
    static constexpr GUID iid = MakeGuid("{34A715A0-6587-11D0-924A-0020AFC7AC4D}");
    static constexpr DISPID kStatusTextChange = 102;
    static constexpr DISPID kDownloadComplete = 104;
    static constexpr DISPID kDownloadBegin = 106;
    static constexpr DISPID kTitleChange = 113;
    static constexpr DISPID kBeforeNavigate2 = 250;
    static constexpr DISPID kNewWindow2 = 251;
    static constexpr DISPID kNavigateComplete2 = 252;
    static constexpr DISPID kOnQuit = 253;
    static constexpr DISPID kDocumentComplete = 259;
};

// A URL search hook: the browser hands it what the user typed that is not an address.
class IURLSearchHook : public com::IUnknown {
  public:
    using Base = com::IUnknown;
    static constexpr GUID iid = MakeGuid("{AC60F6A0-0FD9-11D0-99CB-00C04FD64497}");
    // On entry `buffer` holds the typed text (null-terminated, `size` characters in all); on
    // S_OK it holds the address to open.
    [[nodiscard]] virtual HRESULT Translate(char16_t* buffer, std::uint32_t size) = 0;

  protected:
    ~IURLSearchHook() = default;
};

// The class id of the browser's own default search hook (its registry entry under UrlSearchHooks).
inline constexpr GUID CLSID_DefaultSearchHook = MakeGuid("{CFBFAE00-17A6-11D0-99CB-00C04FD64497}");

}  // namespace kavo::browser
