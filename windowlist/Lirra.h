/*
 * Declares the COM object through which the browser drives the window list bar, and the numbers of
 * its menu commands. One object answers the dispatch, site, band and context menu interfaces,
 * while the visible part is a separate widget that it creates when it gets a site.
 */
#pragma once

// Lirra: the window list bar as the browser hosts it (a horizontal explorer bar), with the
// context menu that closes listed windows.

#include <QPointer>

#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "windowlist/PellisIds.h"

namespace kavo::windowlist {

class LirraBar;

// The context menu's command offsets.
enum class LirraCommand : std::uint32_t {
    // The values are part of the menu's contract: they are added to the browser's first command id
    // and come back as the verb, so a changed value needs the same change in QueryContextMenu.
    Close = 0,
    CloseToEnd = 1,
    CloseToStart = 2,
    CloseAll = 3
};
inline constexpr std::uint32_t kLirraMenuItems = 5;  // the four commands and a separator

// Ties one band to one site. The widget exists only after a successful look at the site's window,
// so methods that use it must allow for a null bar.
class Lirra final : public com::ComObject<ILirra, browser::IDeskBand, com::IObjectWithSite,
                                          browser::IContextMenu> {
  public:
    explicit Lirra(com::ModuleCount& module);

    // IDispatch (ILirra has no members)
    com::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override;
    com::HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID,
                               com::DISPID*) override;
    com::HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override;

    // IObjectWithSite
    com::HRESULT SetSite(com::IUnknown* site) override;
    com::HRESULT GetSite(const com::GUID& iid, void** out) override;

    // IDeskBand
    com::HRESULT GetWindow(browser::WindowHandle* window) override;
    com::HRESULT ContextSensitiveHelp(browser::BOOL enterMode) override;
    com::HRESULT ShowDW(browser::BOOL show) override;
    com::HRESULT CloseDW(std::uint32_t reserved) override;
    com::HRESULT ResizeBorderDW(const browser::RECT*, com::IUnknown*, browser::BOOL) override;
    com::HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode,
                             browser::DESKBANDINFO* info) override;

    // IContextMenu
    com::HRESULT QueryContextMenu(browser::MenuHandle menu, std::uint32_t index,
                                  std::uint32_t first, std::uint32_t last,
                                  std::uint32_t flags) override;
    com::HRESULT InvokeCommand(const browser::CMINVOKECOMMANDINFO* info) override;
    com::HRESULT GetCommandString(std::uintptr_t, std::uint32_t, std::uint32_t*, char*,
                                  std::uint32_t) override;

  private:
    // Private, so that outside code cannot delete the object or put it on the stack; its life is
    // governed by the reference count.
    ~Lirra() override;

    // Taken in the constructor and held for as long as the object lives.
    com::ModuleLock lock_;
    // Null before SetSite and after a null site; GetSite answers from it.
    com::ComPtr<browser::IInputObjectSite> site_;
    // A QPointer because Qt can delete the bar together with its parent window, and the pointer
    // must then read as null.
    QPointer<LirraBar> bar_;
    std::uint32_t bandId_ = 0;
    std::uint32_t viewMode_ = 0;
    // The visibility last asked for through ShowDW; CloseDW resets it.
    bool shown_ = false;
    bool helpMode_ = false;
};

}  // namespace kavo::windowlist
