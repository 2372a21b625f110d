#include "toolbar/band/CheckerCommands.h"

#include <QAction>
#include <QMenu>

#include "interfaces/IUpdateChecker.h"
#include "platform/text/AnsiText.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarSettings.h"

namespace kavo::tovel {
namespace {

class CheckerCommands final : public ToolBarUnit {
  public:
    explicit CheckerCommands(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        ToolBarMenu& menu = toolbar.Menu();
        menu.AddCommand(command::kItemSettings, [this] {
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                (void)checker->ShowSettingDlg();
            }
        });
        menu.AddCommand(command::kStatusPage, [this] { toolbar_.ShowStatusPage(); });
        menu.AddCommand(command::kNewItem, [this] {
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                (void)checker->AddNewItem(com::Bstr(u""), com::Bstr(u""), com::Bstr(u""));
            }
        });
        menu.AddCommand(command::kUseChecker, [this] { UseChecker(); });
        menu.AddCommand(command::kCheckAll, [this] {
            if (IUpdateChecker* checker = toolbar_.Checker()) {
                if (toolbar_.StatusImageIndex() != 0) {
                    toolbar_.SetStatusImage(0);
                }
                (void)checker->StartAllCheck();
            }
        });
        menu.AddPreparer(kMainMenu, [this](QMenu& main) { Prepare(main); });
        toolbar.Events().AddDownloadComplete([this] { RefreshStatusPage(); });
    }

  private:
    // A refresh of the status page by the user fires download events but no DocumentComplete:
    // the page is made again from the checker's data.
    void RefreshStatusPage() {
        const PageState& page = toolbar_.Page();
        browser::IWebBrowser2* browser = toolbar_.Browser();
        if (!toolbar_.BandVisible() || !page.filterPending || page.downloadCounter > 0 ||
            browser == nullptr || toolbar_.StatusPageUrl().empty()) {
            return;
        }
        std::int32_t state = 0;
        com::Bstr location;
        if (browser->get_ReadyState(&state) == com::S_OK && state == kReadyStateComplete &&
            browser->get_LocationURL(&location) == com::S_OK &&
            text::WideToAnsi(location.Value()) == toolbar_.StatusPageUrl()) {
            toolbar_.ShowStatusPage();
        }
    }

    void UseChecker() {
        IUpdateChecker* checker = toolbar_.Checker();
        if (checker == nullptr) {
            return;
        }
        std::int32_t checking = 0;
        (void)checker->get_IsChecking(&checking);
        const bool use = checking == 0;
        (void)(use ? checker->StartCheck() : checker->StopCheck());
        (void)WriteUseChecker(toolbar_.SettingsFile(), use);
    }

    void Prepare(QMenu& main) {
        IUpdateChecker* checker = toolbar_.Checker();
        std::int32_t checking = 0;
        std::int32_t allChecking = 0;
        std::int32_t settingWindow = 0;
        std::int32_t propertySheet = 0;
        if (checker != nullptr) {
            (void)checker->get_IsChecking(&checking);
            (void)checker->get_IsAllChecking(&allChecking);
            (void)checker->get_IsShowSettingWnd(&settingWindow);
            (void)checker->get_IsShowPropertySheet(&propertySheet);
        }
        if (QAction* use = FindCommand(main, command::kUseChecker)) {
            use->setCheckable(true);
            use->setChecked(checking != 0);
            use->setEnabled(settingWindow == 0);
        }
        if (QAction* all = FindCommand(main, command::kCheckAll)) {
            all->setEnabled(allChecking == 0 && settingWindow == 0);
        }
        if (QAction* add = FindCommand(main, command::kNewItem)) {
            add->setEnabled(propertySheet == 0);
        }
    }

    static constexpr std::int32_t kReadyStateComplete = 4;
    CKavoToolBar& toolbar_;
};

}  // namespace

std::unique_ptr<ToolBarUnit> MakeCheckerCommands(CKavoToolBar& toolbar) {
    return std::make_unique<CheckerCommands>(toolbar);
}

}  // namespace kavo::tovel
