/*
 * Connects the search to a toolbar window. AddSearchParts registers the factories for the search
 * bar and for this unit, and the unit can only be made once the toolbar has its bar. On
 * construction the unit creates a text input object and routes the toolbar's open-text message,
 * keys, navigation events and page key reports to it. It also adds the address-bar search command
 * to the menu and keeps its check mark current. After construction the work is done by the
 * registered handlers.
 */
#include "toolbar/search/SearchUnit.h"

#include <QAction>
#include <QMenu>

#include "platform/ui/Services.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/search/SearchBar.h"
#include "toolbar/search/SearchHookSwitch.h"
#include "toolbar/search/ToolBarSearchBar.h"
#include "toolbar/search/ToolBarTextInput.h"

namespace kavo::search {
namespace {

class SearchUnit final : public tovel::ToolBarUnit {
  public:
    // The handlers capture the input pointer or the toolbar, not the unit itself, so they do not
    // depend on the unit's address. The input and the toolbar must exist whenever one of them
    // runs.
    SearchUnit(tovel::CKavoToolBar& toolbar, CSearchBar& bar)
        : toolbar_(toolbar),
          input_(new ToolBarTextInput(
              toolbar, bar,
              {toolbar.Settings().shortcutDouble, toolbar.Settings().shortcutKeycode})) {
        ToolBarTextInput* input = input_;
        toolbar.AddMessageHandler(tovel::KM_OPENTEXT, [input](std::uintptr_t mode, std::intptr_t) {
            input->OpenText(static_cast<int>(mode));
            return 0;
        });
        // The toolbar reports a key as two numbers while TranslateKey takes a message structure,
        // so the pair is packed into one here.
        toolbar.SetKeyHandler([input](std::uint32_t message, std::uintptr_t key) {
            browser::MSG msg;
            msg.message = message;
            msg.wParam = key;
            return input->TranslateKey(msg);
        });
        tovel::BrowserEventOrder& events = toolbar.Events();
        events.AddBeforeNavigate(tovel::BeforeNavigateSlot::Search,
                                 [input](const tovel::BeforeNavigateEvent& event) {
                                     input->BeforeNavigate(event.url, event.postData);
                                 });
        events.AddNavigateComplete(tovel::NavigateCompleteSlot::Search,
                                   [input](const tovel::NavigateCompleteEvent& event) {
                                       input->NavigateComplete(event.url);
                                   });
        // The handler is given the key but not which message it came with, so each registration
        // captures its own; ContentKey needs it to tell a release from a press.
        for (const std::uint32_t message : {tovel::KM_CONTENT_KEYUP, tovel::KM_CONTENT_KEYDOWN}) {
            events.AddContentInput(message, [input, message](std::uintptr_t key, std::intptr_t) {
                input->ContentKey(message, static_cast<std::uint32_t>(key));
                return false;
            });
        }

        tovel::ToolBarMenu& menu = toolbar.Menu();
        menu.AddCommand(tovel::command::kAddressBarSearch,
                        [&toolbar] { ToggleSearchHook(&toolbar, ui::GetMessageBoxService()); });
        // The state is read from the registry each time the menu is prepared, so the check mark
        // also follows changes made outside this window. FindCommand's result is tested because
        // the menu may lack the command.
        menu.AddPreparer(tovel::kMainMenu, [](QMenu& main) {
            if (QAction* action = tovel::FindCommand(main, tovel::command::kAddressBarSearch)) {
                action->setCheckable(true);
                action->setChecked(IsSearchHookOn());
            }
        });
    }

  private:
    tovel::CKavoToolBar& toolbar_;
    // A child of the toolbar window, gone with it.
    ToolBarTextInput* input_;
};

}  // namespace

void AddSearchParts(tovel::ToolBarParts& parts) {
    parts.searchBar = [](tovel::CKavoToolBar& toolbar) { return MakeToolBarSearchBar(&toolbar); };
    // Units need the search bar: MakeSearchUnit asks the toolbar for it and gives no unit if it is
    // not there yet.
    parts.units.push_back(&MakeSearchUnit);
}

std::unique_ptr<tovel::ToolBarUnit> MakeSearchUnit(tovel::CKavoToolBar& toolbar) {
    tovel::SearchBarPort* port = toolbar.SearchBar();
    // The bar is null in three cases: the toolbar has no port, the port is another class, or the
    // bar behind it has been destroyed.
    CSearchBar* bar = port != nullptr ? SearchBarOf(*port) : nullptr;
    if (bar == nullptr) {
        return nullptr;
    }
    return std::make_unique<SearchUnit>(toolbar, *bar);
}

}  // namespace kavo::search
