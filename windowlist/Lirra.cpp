/*
 * Hosts a LirraBar inside the browser's window and answers the browser's COM calls for it. SetSite
 * creates the bar hidden under the site's window and attaches it to the browser; ShowDW and
 * CloseDW then switch its visibility. The context menu works on the bar's current selection and
 * passes the closing of windows to the shared WindowList.
 */
#include "windowlist/Lirra.h"

#include <QListView>
#include <QString>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/band/SiteBrowser.h"
#include "windowlist/LirraBar.h"
#include "windowlist/WindowList.h"

namespace kavo::windowlist {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOTIMPL;
using com::HRESULT;
using com::S_OK;

Lirra::Lirra(com::ModuleCount& module) : lock_(module) {}

Lirra::~Lirra() {
    // The bar is a child of the site's window and may already have been deleted with it; the
    // QPointer is then null and the delete does nothing.
    delete bar_.data();  // detaches from the browser
}

HRESULT Lirra::GetTypeInfoCount(std::uint32_t* count) {
    *count = 0;
    return S_OK;
}
// The object has no type information and no named members, so the dispatch methods answer with
// fixed results.
HRESULT Lirra::GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) {
    return E_NOTIMPL;
}
HRESULT Lirra::GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID, com::DISPID*) {
    return com::DISP_E_UNKNOWNNAME;
}
HRESULT Lirra::Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&, com::Variant*,
                      com::ExcepInfo*, std::uint32_t*) {
    return com::DISP_E_MEMBERNOTFOUND;
}

HRESULT Lirra::SetSite(com::IUnknown* site) {
    // The old site is dropped first, so a failed call never leaves it in place. A null site ends
    // here and leaves the bar as it is.
    site_ = nullptr;
    if (site == nullptr) {
        return S_OK;
    }
    com::ComPtr<browser::IOleWindow> siteWindow;
    browser::WindowHandle parent = 0;
    // The checks run in this order because each needs the one before: the interface gives the
    // handle, and the handle must belong to a widget that can be the parent.
    if (site->QueryInterface(browser::IOleWindow::iid, siteWindow.ReleaseAndGetVoidAddress()) !=
            S_OK ||
        siteWindow->GetWindow(&parent) != S_OK || browser::WidgetOf(parent) == nullptr) {
        return E_FAIL;
    }
    QWidget* parentWidget = browser::WidgetOf(parent);
    // SetSite may be called more than once; the former bar goes before a new one takes its place.
    delete bar_.data();
    bar_ = new LirraBar(parentWidget);
    bar_->setGeometry(parentWidget->rect());
    bar_->hide();
    if (site->QueryInterface(browser::IInputObjectSite::iid, site_.ReleaseAndGetVoidAddress()) !=
        S_OK) {
        return E_FAIL;
    }
    // A site without a browser still gets a bar, but one that is not attached and so does not
    // enter its window in the list.
    if (com::ComPtr<browser::IWebBrowser2> browser = browser::BrowserOfSite(site)) {
        bar_->Attach(browser.Get());
    }
    return S_OK;
}

HRESULT Lirra::GetSite(const com::GUID& iid, void** out) {
    *out = nullptr;
    // Without a site the caller gets E_FAIL and a null pointer.
    return site_ ? site_->QueryInterface(iid, out) : E_FAIL;
}

HRESULT Lirra::GetWindow(browser::WindowHandle* window) {
    *window = browser::HandleOf(bar_.data());
    return S_OK;
}

HRESULT Lirra::ContextSensitiveHelp(browser::BOOL enterMode) {
    helpMode_ = enterMode != 0;
    return S_OK;
}

HRESULT Lirra::ShowDW(browser::BOOL show) {
    shown_ = show != 0;
    if (bar_ != nullptr) {
        // List mode is ended on hiding as well as on showing, and before the visibility changes.
        bar_->EndListModeHere();
        bar_->setVisible(shown_);
        if (shown_) {
            // The bar enters itself in the list a moment later, through its own timer.
            bar_->RegisterAgain();
        }
    }
    return S_OK;
}

// Closing only hides the bar. It stays alive until the destructor or the next SetSite, so ShowDW
// can show it again.
HRESULT Lirra::CloseDW(std::uint32_t) {
    shown_ = false;
    if (bar_ != nullptr) {
        bar_->hide();
    }
    return S_OK;
}

HRESULT Lirra::ResizeBorderDW(const browser::RECT*, com::IUnknown*, browser::BOOL) {
    return E_NOTIMPL;
}

HRESULT Lirra::GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode,
                           browser::DESKBANDINFO* info) {
    // The ids are kept even when the caller passes no structure to fill.
    bandId_ = bandId;
    viewMode_ = viewMode;
    if (info == nullptr) {
        return S_OK;
    }
    // Only the fields the caller asks for in the mask are written.
    if ((info->mask & browser::DBIM_MINSIZE) != 0) {
        info->minSize = {250, 20};
    }
    if ((info->mask & browser::DBIM_MAXSIZE) != 0) {
        // A height of -1 means that the band has no upper limit.
        info->maxSize = {0, -1};
    }
    if ((info->mask & browser::DBIM_INTEGRAL) != 0) {
        info->integral = {1, 1};
    }
    if ((info->mask & browser::DBIM_ACTUAL) != 0) {
        info->actual = {250, 20};
    }
    if ((info->mask & browser::DBIM_MODEFLAGS) != 0) {
        info->modeFlags = browser::DBIMF_VARIABLEHEIGHT;
    }
    // Clearing these bits tells the browser that no title and no background colour were supplied.
    info->mask &= ~(browser::DBIM_BKCOLOR | browser::DBIM_TITLE);
    return S_OK;
}

HRESULT Lirra::QueryContextMenu(browser::MenuHandle menu, std::uint32_t index, std::uint32_t first,
                                std::uint32_t, std::uint32_t) {
    // The first three commands start from a selected item and so depend on a selection; closing
    // everything does not.
    const bool selected = bar_ != nullptr && !bar_->SelectedItems().empty();
    // The offsets added to first must equal the LirraCommand values, because InvokeCommand gets
    // the offset back as its verb. With first = 100, the third command has id 102 and arrives as
    // verb 2, CloseToStart.
    browser::InsertMenuCommand(menu, index, first + 0, QStringLiteral("閉じる"), selected);
    browser::InsertMenuCommand(menu, index + 1, first + 1, QStringLiteral("後にあるのを閉じる"),
                               selected);
    browser::InsertMenuCommand(menu, index + 2, first + 2, QStringLiteral("前にあるのを閉じる"),
                               selected);
    browser::InsertMenuCommand(menu, index + 3, first + 3, QStringLiteral("すべて閉じる"));
    browser::InsertMenuSeparator(menu, index + 4);
    return static_cast<HRESULT>(kLirraMenuItems);
}

HRESULT Lirra::InvokeCommand(const browser::CMINVOKECOMMANDINFO* info) {
    // A verb of 0x10000 or more is a pointer to a command name, not an offset, and names are not
    // supported.
    if (info == nullptr || info->verb >= 0x10000) {
        return E_INVALIDARG;
    }
    WindowList& list = WindowList::Instance();
    // The rows come sorted in ascending order, so front() below is the lowest selected one.
    const std::vector<int> selected = bar_ != nullptr ? bar_->SelectedItems() : std::vector<int>{};
    switch (static_cast<LirraCommand>(info->verb)) {
        case LirraCommand::Close:
            for (int index : selected) {
                list.Close(index);
            }
            return S_OK;
        case LirraCommand::CloseToEnd:
            if (!selected.empty()) {
                // The selected item is included: with rows 1 and 3 selected out of 5, Close is
                // called for 1, 2, 3 and 4.
                for (int index = selected.front(), count = list.Count(); index < count; ++index) {
                    list.Close(index);
                }
            }
            return S_OK;
        case LirraCommand::CloseToStart:
            if (!selected.empty()) {
                // Here too the selected item is included: with rows 1 and 3 selected, Close is
                // called for 1 and then 0.
                for (int index = selected.front(); index >= 0; --index) {
                    list.Close(index);
                }
            }
            return S_OK;
        case LirraCommand::CloseAll:
            list.CloseAll();
            return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT Lirra::GetCommandString(std::uintptr_t, std::uint32_t, std::uint32_t*, char*,
                                std::uint32_t) {
    return E_NOTIMPL;
}

}  // namespace kavo::windowlist
