/*
 * Connects the process's filter list to one toolbar: the constructor registers callbacks for the
 * menu, the save step and two page events. A completed document is rewritten at once, while the
 * end of a download serves pages that are refreshed without completing again. Both event paths
 * share the page's filterPending flag, and both skip a hidden band and the toolbar's own status
 * page. The list is shared by the toolbars of the process, so a toggle in one holds for the others
 * too.
 */
#include "toolbar/pagetools/HtmlFilterSteps.h"

#include <QMenu>

#include "common/UserFolder.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/pagetools/HtmlFilterList.h"
#include "toolbar/pagetools/HtmlFilterMenu.h"
#include "toolbar/pagetools/HtmlFilterPage.h"

namespace kavo::pagetools {
namespace {

using tovel::CKavoToolBar;
using tovel::DocumentCompleteEvent;
using tovel::DocumentCompleteSlot;

// Owns neither the toolbar nor the list. The registered callbacks capture this object, so it must
// stay alive and in place as long as they can be called.
class HtmlFilterSteps final : public tovel::ToolBarUnit {
  public:
    HtmlFilterSteps(CKavoToolBar& toolbar, HtmlFilterList& filters)
        : toolbar_(toolbar), filters_(filters) {
        tovel::ToolBarMenu& menu = toolbar.Menu();
        menu.AddPreparer(tovel::kMainMenu, [this](QMenu& main) {
            if (QMenu* sub = tovel::SubmenuAt(main, tovel::kFilterSubmenu)) {
                FillMenu(*sub, filters_);
            }
        });
        menu.AddCommands([this](std::uint32_t number) {
            // Comparing before the cast rejects small numbers. One beyond the int range turns
            // negative in the cast, as 0xFFFFFFFF becomes -1, and ToggleByCommand refuses it.
            if (number < static_cast<std::uint32_t>(kFirstFilterCommand) ||
                !filters_.ToggleByCommand(static_cast<int>(number))) {
                return false;
            }
            // The page on screen was rewritten with the old flags; the new ones take effect only
            // on content that passes through the filters again.
            toolbar_.ReloadIfWanted();
            return true;
        });
        menu.AddSaveStep([this] {
            if (!filters_.SaveApplyFlags()) {
                tovel::NoteFailure("cannot write the HTML filters' Apply flags");
            }
        });
        toolbar.Events().AddDocumentComplete(
            DocumentCompleteSlot::PageFilters,
            [this](const DocumentCompleteEvent& event) { OnDocumentComplete(event); });
        toolbar.Events().AddDownloadComplete([this] { OnDownloadComplete(); });
    }

  private:
    bool IsStatusPage(const std::u16string& url) const {
        const std::string ansi = text::WideToAnsi(url);
        // An unset path or address is skipped, since it would otherwise equal an empty url.
        return (!toolbar_.StatusFilePath().empty() && ansi == toolbar_.StatusFilePath()) ||
               (!toolbar_.StatusPageUrl().empty() && ansi == toolbar_.StatusPageUrl());
    }

    void OnDocumentComplete(const DocumentCompleteEvent& event) {
        tovel::PageState& page = toolbar_.Page();
        if (event.topLevel) {
            // Set before the checks below, so the flag is up even when this page itself is not
            // filtered. A frame that completes while it is down is left alone here; the pass over
            // the top-level document walks its frames.
            page.filterPending = true;
        } else if (!page.filterPending) {
            return;
        }
        if (!toolbar_.BandVisible() || IsStatusPage(event.url) || !filters_.AnyOn()) {
            return;
        }
        // A document with inline frames keeps the flag: writing its body back makes the browser
        // load those frames again, and each of them is rewritten when it completes.
        FilterDocument(event.document, filters_);
    }

    void OnDownloadComplete() {
        tovel::PageState& page = toolbar_.Page();
        browser::IWebBrowser2* browser = toolbar_.Browser();
        if (!toolbar_.BandVisible() || !page.filterPending || page.downloadCounter > 0 ||
            browser == nullptr) {
            return;
        }
        // A page the user refreshed fires download events but no DocumentComplete.
        std::int32_t state = 0;
        // What the browser does not answer leaves the page unfiltered.
        constexpr const char* kUnfiltered = "an unanswered state filters nothing";
        // If the call fails, state stays 0 and cannot match the interactive state tested below.
        IgnoreFailure(browser->get_ReadyState(&state), kUnfiltered);
        com::Bstr location;
        IgnoreFailure(browser->get_LocationURL(&location), kUnfiltered);
        if (!location.Value().empty() && IsStatusPage(location.Value())) {
            return;
        }
        com::VARIANT_BOOL busy = com::VARIANT_FALSE;
        IgnoreFailure(browser->get_Busy(&busy), kUnfiltered);
        if (state == kReadyStateInteractive && filters_.AnyOn() && busy == com::VARIANT_FALSE) {
            // Given the browser rather than a document, FilterPage fetches whichever document is
            // current by now.
            FilterPage(browser, filters_);
        }
    }

    static constexpr std::int32_t kReadyStateInteractive = 3;
    CKavoToolBar& toolbar_;
    HtmlFilterList& filters_;
};

}  // namespace

std::unique_ptr<tovel::ToolBarUnit> MakeHtmlFilterSteps(tovel::CKavoToolBar& toolbar) {
    // The first toolbar loads the list; later ones find it in place and get the same object.
    if (!LoadFilters(tovel::TovelUserFolder().HtmlFilterFile()) || ProcessFilters() == nullptr) {
        return nullptr;
    }
    return std::make_unique<HtmlFilterSteps>(toolbar, *ProcessFilters());
}

}  // namespace kavo::pagetools
