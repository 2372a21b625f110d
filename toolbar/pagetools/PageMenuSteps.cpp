/*
 * Gives a toolbar its page menu: a right click with a modifier opens it, and its commands list the
 * page's links, open selected addresses or show the selected HTML. The links are gathered as
 * documents complete and dropped when a top-level navigation begins, so the list command needs no
 * walk through the page. The selection commands instead fetch the current top document at the
 * moment they run.
 */
#include "toolbar/pagetools/PageMenuSteps.h"

#include <QCursor>
#include <QMenu>
#include <string>
#include <vector>

#include "interfaces/IUpdateChecker.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/Services.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/pagetools/LinkListDialog.h"
#include "toolbar/pagetools/PageLinks.h"
#include "toolbar/pagetools/PageSelection.h"

namespace kavo::pagetools {
namespace {

using tovel::CKavoToolBar;

// Null when there is no browser, when it has no document or when the document is not HTML, such as
// another file type shown in the window.
com::ComPtr<browser::IHTMLDocument2> TopDocument(CKavoToolBar& toolbar) {
    browser::IWebBrowser2* browser = toolbar.Browser();
    com::ComPtr<com::IDispatch> document;
    if (browser == nullptr || browser->get_Document(document.GetAddressOf()) != com::S_OK ||
        !document) {
        return nullptr;
    }
    return document.As<browser::IHTMLDocument2>();
}

// The callbacks registered in the constructor capture this object, so it must stay alive and in
// place while they can be called.
class PageMenuSteps final : public tovel::ToolBarUnit {
  public:
    PageMenuSteps(CKavoToolBar& toolbar, std::unique_ptr<regexp::RegExp> regexp)
        : toolbar_(toolbar), regexp_(std::move(regexp)) {
        tovel::BrowserEventOrder& events = toolbar.Events();
        // Without this the links of the page being left would mix with those of the next, since
        // CollectPageLinks only adds.
        events.AddBeforeNavigate(tovel::BeforeNavigateSlot::TopLevel,
                                 [this](const tovel::BeforeNavigateEvent&) { links_.clear(); });
        events.AddDocumentComplete(tovel::DocumentCompleteSlot::PageLinks,
                                   [this](const tovel::DocumentCompleteEvent& event) {
                                       CollectPageLinks(event.document, links_);
                                   });
        events.AddContentInput(tovel::KM_CONTENT_RBUTTONDOWN,
                               [this](std::uintptr_t keys, std::intptr_t) {
                                   // Shift or the left button must be down together with the right
                                   // one. With the usual Windows values, the right button alone
                                   // gives 2 & 5 = 0 and the click is not taken; with Shift, 6 & 5
                                   // = 4 opens the menu.
                                   if ((keys & (tovel::MK_LBUTTON | tovel::MK_SHIFT)) == 0) {
                                       return false;
                                   }
                                   toolbar_.Menu().Show(tovel::kPageMenu, QCursor::pos());
                                   return true;
                               });
        tovel::ToolBarMenu& menu = toolbar.Menu();
        menu.AddCommand(kCommandLinkList, [this] { ShowLinkList(); });
        menu.AddCommand(kCommandOpenSelectedUrls, [this] {
            // The temporary document pointer lives until the whole call has returned. The regular
            // expression can be dereferenced without a test because MakePageMenuSteps creates no
            // unit without one.
            OpenSelectedAddresses(TopDocument(toolbar_).Get(), *regexp_,
                                  [this](const std::string& url, bool newWindow) {
                                      toolbar_.Navigate(url, newWindow);
                                  });
        });
        menu.AddCommand(kCommandShowSelectedHtml, [this] { ShowSelectionHtml(); });
        menu.AddPreparer(tovel::kPageMenu, [this](QMenu& page) {
            // Stays 0 when there is no checker or it does not answer, which leaves the item
            // enabled; any other value greys it.
            std::int32_t propertySheet = 0;
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                IgnoreFailure(checker->get_IsShowPropertySheet(&propertySheet),
                              "a checker that does not answer shows no sheet");
            }
            if (QAction* add = tovel::FindCommand(page, tovel::command::kAddPageAsItem)) {
                add->setEnabled(propertySheet == 0);
            }
        });
    }

  private:
    void ShowLinkList() {
        browser::IWebBrowser2* browser = toolbar_.Browser();
        if (browser == nullptr) {
            return;
        }
        com::Bstr location;
        IgnoreFailure(browser->get_LocationURL(&location),
                      "without the page's address relative links stay as written");
        // The dialog gets its own copy of the links. It runs an event loop while open, so a
        // navigation may clear links_ in the meantime without changing what the user sees.
        const std::optional<LinkChoice> choice =
            CLinkListDialog::Run(links_, text::WideToAnsi(location.Value()));
        // Empty when the dialog was cancelled; the browser then stays where it is.
        if (choice) {
            toolbar_.Navigate(choice->url, choice->newWindow);
        }
    }

    void ShowSelectionHtml() {
        IUpdateChecker* checker = toolbar_.Checker();
        IgnoreFailure(
            ShowSelectedHtml(
                TopDocument(toolbar_).Get(),
                [checker]() -> std::optional<std::filesystem::path> {
                    com::Bstr name;
                    // A missing checker, a failed call and an empty name all end the same way,
                    // with no path for the text file.
                    if (checker == nullptr ||
                        checker->GetTmpFileName(com::Bstr(u"txt"), &name) != com::S_OK ||
                        name.Value().empty()) {
                        return std::nullopt;
                    }
                    return std::filesystem::path(text::ToUtf8(text::WideToAnsi(name.Value())));
                },
                ui::GetShellService()),
            "with nothing selected nothing is shown");
    }

    CKavoToolBar& toolbar_;
    std::unique_ptr<regexp::RegExp> regexp_;
    // Sorted and without duplicates after each collection; covers the current page and the frames
    // that completed since the last top-level navigation.
    std::vector<std::string> links_;
};

}  // namespace

std::unique_ptr<tovel::ToolBarUnit> MakePageMenuSteps(CKavoToolBar& toolbar) {
    // A separate object from the one in the filter list, so the selection commands do not have to
    // share that list's lock.
    std::unique_ptr<regexp::RegExp> regexp = regexp::CreateRegExp();
    if (!regexp) {
        return nullptr;
    }
    return std::make_unique<PageMenuSteps>(toolbar, std::move(regexp));
}

}  // namespace kavo::pagetools
