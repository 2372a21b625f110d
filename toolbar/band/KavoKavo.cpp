/*
 * Places a toolbar in the browser as a desk band. SetSite does the main work: it lets go of the
 * former site, finds the new site's window, builds the host there or moves it in, and then gives
 * the toolbar its browser. Most other calls go through ToolBar(), which is null until a site has
 * been set or when creation failed, so code that uses the toolbar tests it first.
 */
#include "toolbar/band/KavoKavo.h"

#include <QApplication>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/band/SiteBrowser.h"
#include "platform/com/IgnoreFailure.h"
#include "toolbar/band/KavoBandHost.h"
#include "toolbar/band/KavoToolBar.h"

namespace kavo::tovel {
namespace {

using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

// Skips children that are windows of their own, such as pop-ups, because they are no part of the
// nested chain HasFocusIO follows.
QWidget* FirstChildWindow(QWidget* parent) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow()) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

com::ComPtr<com::IUnknown> KavoKavo::Create(ToolBarParts parts) {
    com::ComPtr<KavoKavo> band = com::MakeComObject<KavoKavo>(std::move(parts));
    // The band inherits IUnknown through several interfaces, so the cast has to name one of them
    // to be unambiguous.
    return com::ComPtr<com::IUnknown>(static_cast<browser::IDeskBand*>(band.Get()));
}

KavoKavo::~KavoKavo() {
    if (CKavoToolBar* toolbar = ToolBar()) {
        toolbar->SetBrowser(nullptr);
    }
    // The host is a Qt child of the site window, which may have deleted it already; the QPointer
    // is null then and the delete does nothing.
    delete host_.data();
}

CKavoToolBar* KavoKavo::ToolBar() const {
    return host_ != nullptr ? host_->ToolBar() : nullptr;
}

HRESULT KavoKavo::GetWindow(browser::WindowHandle* window) {
    if (window == nullptr) {
        return com::E_INVALIDARG;
    }
    *window = browser::HandleOf(ToolBar());
    return S_OK;
}

HRESULT KavoKavo::ContextSensitiveHelp(browser::BOOL) {
    return S_OK;
}

HRESULT KavoKavo::ShowDW(browser::BOOL show) {
    if (CKavoToolBar* toolbar = ToolBar()) {
        toolbar->SetBandVisible(show != 0);
    }
    return S_OK;
}

// Closing merely hides the toolbar. The windows stay until the band is destroyed, so a later
// ShowDW can bring them back.
HRESULT KavoKavo::CloseDW(std::uint32_t) {
    return ShowDW(0);
}

HRESULT KavoKavo::ResizeBorderDW(const browser::RECT*, com::IUnknown*, browser::BOOL) {
    return com::E_NOTIMPL;
}

HRESULT KavoKavo::GetBandInfo(std::uint32_t, std::uint32_t, browser::DESKBANDINFO* info) {
    if (info == nullptr) {
        return S_OK;
    }
    if (info->mask & browser::DBIM_MINSIZE) {
        info->minSize = {350, kToolBarHeight};
    }
    if (info->mask & browser::DBIM_MAXSIZE) {
        // A height of -1 stands for no upper limit.
        info->maxSize = {0, -1};
    }
    if (info->mask & browser::DBIM_INTEGRAL) {
        info->integral = {0, 0};
    }
    if (info->mask & browser::DBIM_ACTUAL) {
        info->actual = {450, kToolBarHeight};
    }
    // Clearing the bit tells the browser that no background colour was supplied, so it keeps its
    // own.
    info->mask &= ~browser::DBIM_BKCOLOR;
    if (info->mask & browser::DBIM_MODEFLAGS) {
        info->modeFlags = browser::DBIMF_VARIABLEHEIGHT;
    }
    return S_OK;
}

bool KavoKavo::CreateWindows(QWidget* siteWindow) {
    if (host_ != nullptr) {
        // A second site: the windows move into it rather than being made again.
        host_->setParent(siteWindow);
        // Qt hides a widget when its parent changes, so show() is needed. The filter has to be
        // installed on the new parent too, or the host would not follow its size.
        host_->setGeometry(siteWindow->rect());
        host_->show();
        siteWindow->installEventFilter(host_);
    } else {
        host_ = new CKavoBandHost(siteWindow, parts_);
    }
    return ToolBar() != nullptr;
}

HRESULT KavoKavo::SetSite(com::IUnknown* site) {
    if (site_) {
        if (CKavoToolBar* toolbar = ToolBar()) {
            toolbar->SetBrowser(nullptr);
        }
        // The former site is dropped even when the new one is null. The windows are kept, ready
        // for another site.
        site_ = nullptr;
    }
    if (site == nullptr) {
        return S_OK;
    }
    // Reset first, so that a failed query cannot leave the former site's handle in use.
    siteWindow_ = 0;
    com::ComPtr<browser::IOleWindow> oleWindow;
    if (site->QueryInterface(browser::IOleWindow::iid, oleWindow.ReleaseAndGetVoidAddress()) ==
        S_OK) {
        IgnoreFailure(oleWindow->GetWindow(&siteWindow_), "no window fails the creation below");
    }
    QWidget* siteWidget = browser::WidgetOf(siteWindow_);
    // The tests run left to right: site_ is asked for after the windows exist, and a failure
    // before that leaves it null, which makes GetSite answer E_FAIL.
    if (siteWidget == nullptr || !CreateWindows(siteWidget) ||
        site->QueryInterface(browser::IInputObjectSite::iid, site_.ReleaseAndGetVoidAddress()) !=
            S_OK) {
        return com::E_FAIL;
    }
    // A site without a browser still succeeds. ToolBar() cannot be null here, as CreateWindows has
    // just checked it.
    if (com::ComPtr<browser::IWebBrowser2> browser = browser::BrowserOfSite(site)) {
        ToolBar()->SetBrowser(browser.Get());
    }
    return S_OK;
}

HRESULT KavoKavo::GetSite(const com::GUID& iid, void** out) {
    if (out == nullptr) {
        return com::E_POINTER;
    }
    *out = nullptr;
    return site_ ? site_->QueryInterface(iid, out) : com::E_FAIL;
}

HRESULT KavoKavo::UIActivateIO(browser::BOOL activate, browser::MSG*) {
    if (activate != 0) {
        if (CKavoToolBar* toolbar = ToolBar()) {
            toolbar->setFocus();
        }
    }
    return S_OK;
}

HRESULT KavoKavo::HasFocusIO() {
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        return S_FALSE;
    }
    // Follows the first child at each level: toolbar, combo box, then the combo box's own first
    // child. The order of the toolbar's children therefore matters, and CKavoToolBar::Create
    // arranges it.
    for (QWidget* w = ToolBar(); w != nullptr; w = FirstChildWindow(w)) {
        if (w == focus) {
            return S_OK;
        }
    }
    return S_FALSE;
}

// S_OK tells the browser that the key is used up; S_FALSE leaves it to the browser's own handling.
HRESULT KavoKavo::TranslateAcceleratorIO(browser::MSG* msg) {
    CKavoToolBar* toolbar = ToolBar();
    return msg != nullptr && toolbar != nullptr &&
                   toolbar->TranslateComboKey(msg->message, msg->wParam)
               ? S_OK
               : S_FALSE;
}

HRESULT KavoKavo::GetTypeInfoCount(std::uint32_t* count) {
    *count = 0;
    return S_OK;
}

HRESULT KavoKavo::GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) {
    return com::E_NOTIMPL;
}

HRESULT KavoKavo::GetIDsOfNames(const std::u16string*, std::uint32_t count, com::LCID,
                                com::DISPID* ids) {
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] = com::DISPID_UNKNOWN;
    }
    return com::DISP_E_UNKNOWNNAME;
}

HRESULT KavoKavo::Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                         com::Variant*, com::ExcepInfo*, std::uint32_t*) {
    return com::DISP_E_MEMBERNOTFOUND;
}

}  // namespace kavo::tovel
