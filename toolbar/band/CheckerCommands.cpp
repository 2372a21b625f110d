/*
 * Wires the update checker's menu commands to the toolbar. The constructor hands the menu a lambda
 * for each command, two preparers that set item states for the main and page menus, and a
 * download-complete handler that can rebuild the status page. No checker state is kept here: code
 * that needs the checker asks the toolbar for it at each use, and without one a command does
 * nothing and a preparer works with zeros. Failed actions are noted, while failed queries are
 * ignored because a default stands in for the answer.
 */
#include "toolbar/band/CheckerCommands.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QWidget>
#include <cstdio>
#include <optional>

#include "interfaces/IUpdateChecker.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/Window.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/inet/Url.h"
#include "platform/text/AnsiText.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarSettings.h"

namespace kavo::tovel {
namespace {

// The lambdas registered by the constructor capture this, and the unit holds the toolbar by
// reference, so both must live as long as the menu and the events can call them.
class CheckerCommands final : public ToolBarUnit {
  public:
    explicit CheckerCommands(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        ToolBarMenu& menu = toolbar.Menu();
        menu.AddCommand(command::kItemSettings, [this] {
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                NoteIfFailed(checker->ShowSettingDlg(),
                             "the update checker did not show its settings window");
            }
        });
        menu.AddCommand(command::kStatusPage, [this] { toolbar_.ShowStatusPage(); });
        menu.AddCommand(command::kNewItem, [this] {
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                NoteIfFailed(checker->AddNewItem(com::Bstr(u""), com::Bstr(u""), com::Bstr(u"")),
                             "the update checker did not open its new-item sheet");
            }
        });
        menu.AddCommand(command::kUseChecker, [this] { UseChecker(); });
        menu.AddCommand(command::kCheckAll, [this] {
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                // The image goes back to 0 before the check starts, so that this reset cannot
                // overwrite a status that the check itself brings about.
                if (toolbar_.StatusImageIndex() != 0) {
                    toolbar_.SetStatusImage(0);
                }
                NoteIfFailed(checker->StartAllCheck(),
                             "the update checker did not start checking every item");
            }
        });
        menu.AddPreparer(kMainMenu, [this](QMenu& main) { Prepare(main); });
        menu.AddCommand(command::kAddPageAsItem, [this] { AddPageAsItem(); });
        // The item is disabled while the checker has a property sheet open. Without a checker it
        // stays enabled, and AddPageAsItem then returns without doing anything.
        menu.AddPreparer(kPageMenu, [this](QMenu& page) {
            std::int32_t sheet = 0;
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                IgnoreFailure(checker->get_IsShowPropertySheet(&sheet),
                              "a checker that does not answer shows no sheet");
            }
            if (QAction* add = FindCommand(page, command::kAddPageAsItem)) {
                add->setEnabled(sheet == 0);
            }
        });
        toolbar.Events().AddDownloadComplete([this] { RefreshStatusPage(); });
    }

  private:
    // A refresh of the status page by the user fires download events but no DocumentComplete:
    // the page is made again from the checker's data.
    void RefreshStatusPage() {
        const PageState& page = toolbar_.Page();
        browser::IWebBrowser2* browser = toolbar_.Browser();
        // Goes on only when the band is visible, the page has its filter pending, no download is
        // still counted and there is a status page address to compare with.
        if (!toolbar_.BandVisible() || !page.filterPending || page.downloadCounter > 0 ||
            browser == nullptr || toolbar_.StatusPageUrl().empty()) {
            return;
        }
        std::int32_t state = 0;
        com::Bstr location;
        // The browser must have finished loading and must still be at the status page; otherwise a
        // download on some other page would replace that page with the status page. The location
        // is converted first because the stored address is a narrow string.
        if (browser->get_ReadyState(&state) == com::S_OK && state == kReadyStateComplete &&
            browser->get_LocationURL(&location) == com::S_OK &&
            text::WideToAnsi(location.Value()) == toolbar_.StatusPageUrl()) {
            toolbar_.ShowStatusPage();
        }
    }

    // The current page as a new item: its title, the page's address, and as the target the
    // frame under the mouse when the page is a frameset.
    void AddPageAsItem() {
        IUpdateChecker* checker = toolbar_.Checker();
        browser::IWebBrowser2* browser = toolbar_.Browser();
        if (checker == nullptr || browser == nullptr) {
            return;
        }
        com::Bstr page;
        com::Bstr title;
        // A missing address is tolerated, but an empty title ends the command below, whether the
        // call failed or the page simply has none.
        IgnoreFailure(browser->get_LocationURL(&page), "no address: the item has none");
        IgnoreFailure(browser->get_LocationName(&title), "no title: nothing is added");
        if (title.Value().empty()) {
            return;
        }
        const std::u16string target = FrameUnderMouse(*browser, page.Value());
        // An empty target means that no usable frame was found, so the page's own address takes
        // its place. The page address is passed separately in either case.
        NoteIfFailed(
            checker->AddNewItem(title, com::Bstr(target.empty() ? page.Value() : target), page),
            "the update checker did not open its new-item sheet");
    }

    // Finds the address of the frame under the mouse in three steps: locate the content window,
    // make sure the document has a FRAMESET, then test the mouse position against the FRAME
    // elements. Each failure on the way gives an empty string, which the caller reads as "use the
    // page itself".
    static std::u16string FrameUnderMouse(browser::IWebBrowser2& browser,
                                          const std::u16string& page) {
        std::int32_t handle = 0;
        QWidget* frame =
            browser.get_HWND(&handle) == com::S_OK ? browser::WidgetOf(handle) : nullptr;
        QWidget* content = frame != nullptr
                               ? browser::FindDescendant(frame, browser::kContentWindowClass)
                               : nullptr;
        com::ComPtr<com::IDispatch> dispatch;
        if (content == nullptr || browser.get_Document(&dispatch) != com::S_OK || !dispatch) {
            return {};
        }
        // The cursor position is global; it has to be relative to the content window before it can
        // be compared with the offsets of the frames.
        const QPoint at = content->mapFromGlobal(QCursor::pos());
        auto document = dispatch.As<browser::IHTMLDocument2>();
        com::ComPtr<browser::IHTMLElementCollection> all;
        com::ComPtr<com::IDispatch> found;
        if (!document || document->get_all(&all) != com::S_OK || !all ||
            all->tags(com::Variant(u"FRAMESET"), &found) != com::S_OK || !found) {
            return {};
        }
        auto framesets = found.As<browser::IHTMLElementCollection>();
        std::int32_t count = 0;
        // The FRAMESET count serves only as a test for a frameset page; count is then used again
        // for the number of frames.
        if (!framesets || framesets->get_length(&count) != com::S_OK || count == 0 ||
            all->tags(com::Variant(u"FRAME"), &found) != com::S_OK || !found) {
            return {};
        }
        auto frames = found.As<browser::IHTMLElementCollection>();
        if (!frames || frames->get_length(&count) != com::S_OK) {
            return {};
        }
        // The first frame that contains the point decides. A frame that cannot be read or measured
        // is skipped, so one bad element does not end the search.
        for (std::int32_t i = 0; i < count; ++i) {
            com::ComPtr<com::IDispatch> item;
            if (frames->item(com::Variant(i), com::Variant(), &item) != com::S_OK || !item) {
                continue;
            }
            auto element = item.As<browser::IHTMLElement>();
            std::int32_t left = 0, top = 0, width = 0, height = 0;
            if (!element || element->get_offsetLeft(&left) != com::S_OK ||
                element->get_offsetTop(&top) != com::S_OK ||
                element->get_offsetWidth(&width) != com::S_OK ||
                element->get_offsetHeight(&height) != com::S_OK) {
                continue;
            }
            // Both edges count as inside. With frames at 0 to 200 and 200 to 500, a mouse at x =
            // 200 matches both, and the earlier one in the collection is taken.
            if (at.x() < left || at.x() > left + width || at.y() < top || at.y() > top + height) {
                continue;
            }
            auto base = item.As<browser::IHTMLFrameBase>();
            com::Bstr src;
            // The right frame is known by now, so a missing source ends the search instead of
            // trying the frames after it.
            if (!base || base->get_src(&src) != com::S_OK) {
                return {};
            }
            const std::string source = text::WideToAnsi(src.Value());
            if (source.find("http://") != std::string::npos) {
                return src.Value();
            }
            const std::optional<std::string> combined =
                inet::CombineUrl(text::WideToAnsi(page), source);
            // A combined address of 1000 bytes is still accepted; one of 1001, or a failed
            // combination, falls back to the page.
            return combined && combined->size() <= kMaxTargetBytes ? text::AnsiToWide(*combined)
                                                                   : std::u16string();
        }
        return {};
    }

    // Switches the checker to the opposite of its present state: checking == 0 gives use = true
    // and StartCheck, any other value gives StopCheck. An unanswered query leaves 0 and so leads
    // to a start.
    void UseChecker() {
        IUpdateChecker* checker = toolbar_.Checker();
        if (checker == nullptr) {
            return;
        }
        std::int32_t checking = 0;
        IgnoreFailure(checker->get_IsChecking(&checking), "a checker that does not answer is off");
        const bool use = checking == 0;
        // A checker that refuses keeps its state, which the menu shows when it opens next; the
        // choice is written to the settings either way.
        if (com::FAILED(use ? checker->StartCheck() : checker->StopCheck())) {
            NoteFailure("the update checker did not switch its checks");
        }
        if (!WriteUseChecker(toolbar_.SettingsFile(), use)) {
            NoteFailure("cannot write the checker's Use setting");
        }
    }

    // Sets the items from the checker's present answers. The zeros set beforehand matter: without
    // a checker, or when a query fails, the use item is unticked and none of the three items is
    // disabled on that account.
    void Prepare(QMenu& main) {
        IUpdateChecker* checker = toolbar_.Checker();
        std::int32_t checking = 0;
        std::int32_t allChecking = 0;
        std::int32_t settingWindow = 0;
        std::int32_t propertySheet = 0;
        if (checker != nullptr) {
            // What a checker does not answer stays off in the menu.
            constexpr const char* kOff = "an unanswered state shows as off";
            IgnoreFailure(checker->get_IsChecking(&checking), kOff);
            IgnoreFailure(checker->get_IsAllChecking(&allChecking), kOff);
            IgnoreFailure(checker->get_IsShowSettingWnd(&settingWindow), kOff);
            IgnoreFailure(checker->get_IsShowPropertySheet(&propertySheet), kOff);
        }
        if (QAction* use = FindCommand(main, command::kUseChecker)) {
            // A tick shows only on a checkable action, so this is set along with the state each
            // time.
            use->setCheckable(true);
            use->setChecked(checking != 0);
            use->setEnabled(settingWindow == 0);
        }
        if (QAction* all = FindCommand(main, command::kCheckAll)) {
            // A full check can be started only when none is running and the settings window is
            // closed; either one alone disables the item.
            all->setEnabled(allChecking == 0 && settingWindow == 0);
        }
        if (QAction* add = FindCommand(main, command::kNewItem)) {
            add->setEnabled(propertySheet == 0);
        }
    }

    // The browser's READYSTATE_COMPLETE.
    static constexpr std::int32_t kReadyStateComplete = 4;
    static constexpr std::size_t kMaxTargetBytes = 1000;
    CKavoToolBar& toolbar_;
};

}  // namespace

// Constructing the unit already registers its commands and handlers, so the caller only has to
// keep the result alive.
std::unique_ptr<ToolBarUnit> MakeCheckerCommands(CKavoToolBar& toolbar) {
    return std::make_unique<CheckerCommands>(toolbar);
}

}  // namespace kavo::tovel
