/*
 * Joins the pop-up rules of PopupSuppression to a live toolbar window. The unit's constructor
 * registers handlers for browser events, menu commands and messages; most of them pass straight on
 * to the rules, which reach back to the toolbar through the host adapter. A process-wide map from
 * toolbar to unit lets the free functions find the unit from the toolbar alone. A shared press
 * counter ties mouse presses to window decisions: a document sink notes its value at a press, and
 * a button-up or a decision raises it, so a late outcome no longer touches the user-click flag.
 * The dialog timer step stands apart and depends only on a process-wide switch.
 */
#include "toolbar/pagetools/PopupSteps.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <map>
#include <mutex>

#include "interfaces/IUpdateChecker.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/System.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/TovelProcess.h"
#include "toolbar/pagetools/DialogSuppression.h"
#include "toolbar/pagetools/PopupSuppression.h"

namespace kavo::pagetools {
namespace {

using tovel::CKavoToolBar;

// The search bar's pop-up counter button.
constexpr int kCounterButtonCommand = 10000;

// What the pop-up rules need of a toolbar window.
class ToolBarPopupHost final : public PopupHost {
  public:
    explicit ToolBarPopupHost(CKavoToolBar& toolbar) : toolbar_(toolbar) {}

    std::string LocationUrl() override {
        com::Bstr url;
        browser::IWebBrowser2* browser = toolbar_.Browser();
        if (browser == nullptr || browser->get_LocationURL(&url) != com::S_OK) {
            return {};
        }
        return text::WideToAnsi(url.Value());
    }
    void RefreshBrowser() override {
        if (browser::IWebBrowser2* browser = toolbar_.Browser()) {
            IgnoreFailure(browser->Refresh(), "the page stays as it is");
        }
    }
    std::optional<bool> IsAllowUrl(const std::string& url) override {
        IUpdateChecker* checker = toolbar_.Checker();
        std::int32_t allowed = 0;
        if (checker == nullptr ||
            checker->IsAllowUrl(com::Bstr(text::AnsiToWide(url)), &allowed) != com::S_OK) {
            return std::nullopt;
        }
        return allowed != 0;
    }
    bool AddAllowUrl(const std::string& url) override {
        IUpdateChecker* checker = toolbar_.Checker();
        return checker != nullptr &&
               checker->AddAllowUrl(com::Bstr(text::AnsiToWide(url))) == com::S_OK;
    }
    void ReloadAllowList() override {
        if (IUpdateChecker* checker = toolbar_.Checker()) {
            tovel::NoteIfFailed(checker->ReloadAllowList(),
                                "the update checker did not read the allow list again");
        }
    }
    int RunningScripts() override { return tovel::TovelProcess().RunningScripts(); }
    // The list belongs to the process, so an address allowed from one toolbar window also holds
    // for the others in the same process.
    bool IsTemporaryAllowUrl(const std::string& url) override {
        return tovel::TovelProcess().temporaryAllow.Contains(url);
    }
    void AddTemporaryAllowUrl(const std::string& url) override {
        tovel::TovelProcess().temporaryAllow.Add(url);
    }
    void SetIndicator(PopupIndicator indicator) override {
        tovel::SearchBarPort* bar = toolbar_.SearchBar();
        if (bar == nullptr) {
            return;
        }
        // Counting and switching are separate calls on the search bar: AddOne raises its count,
        // while Reset passes true and Off passes false to the one setter.
        if (indicator == PopupIndicator::AddOne) {
            bar->CountSuppressedPopup();
        } else {
            bar->SetPopupIndicator(indicator == PopupIndicator::Reset);
        }
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        ui::ShowMessageBox(&toolbar_, text, caption, ui::MB_OK);
    }
    void SaveSuppression(bool on) override {
        // The setting in memory is changed first, so the new state holds for this toolbar even
        // when the file cannot be written; that failure is only noted.
        toolbar_.Settings().denyAds = on;
        if (!tovel::WriteDenyAds(toolbar_.SettingsFile(), on)) {
            tovel::NoteFailure("cannot write the DenyAds setting");
        }
    }
    std::uint32_t TickCount() override { return ui::TickCount(); }

  private:
    CKavoToolBar& toolbar_;
};

class PopupSteps;

// The pop-up unit of each toolbar, for the new-window decision that the toolbar's parts name.
struct PopupUnits {
    // Guards the map below. The map does not own the units: each enters itself in its constructor
    // and takes itself out in its destructor.
    std::mutex mutex;
    std::map<const CKavoToolBar*, PopupSteps*> units;
};

PopupUnits& Units() {
    static PopupUnits units;
    return units;
}

// Finds the button by its "kavoCommand" property. A button without the property reads as 0, which
// cannot equal 10000, so it is passed over. Null when the search bar or its widget is missing, or
// when no button matches.
QToolButton* CounterButton(CKavoToolBar& toolbar) {
    tovel::SearchBarPort* bar = toolbar.SearchBar();
    if (bar == nullptr || bar->Widget() == nullptr) {
        return nullptr;
    }
    for (QToolButton* button : bar->Widget()->findChildren<QToolButton*>()) {
        if (button->property("kavoCommand").toInt() == kCounterButtonCommand) {
            return button;
        }
    }
    return nullptr;
}

class PopupSteps final : public tovel::ToolBarUnit {
  public:
    explicit PopupSteps(CKavoToolBar& toolbar)
        : toolbar_(toolbar),
          host_(toolbar),
          popups_(host_, toolbar.Page(), toolbar.Settings().denyAds, PressStart(toolbar),
                  tovel::TovelModule()) {
        tovel::BrowserEventOrder& events = toolbar.Events();
        // A press whose button is up again, or whose window is decided, is over.
        events.AddContentInput(tovel::KM_CONTENT_LBUTTONUP, [this](std::uintptr_t, std::intptr_t) {
            ++*presses_;
            return false;
        });
        events.AddBeforeNavigate(
            tovel::BeforeNavigateSlot::Documents,
            [this](const tovel::BeforeNavigateEvent&) { popups_.OnLeaveDocuments(); });
        events.AddBeforeNavigate(
            tovel::BeforeNavigateSlot::TopLevel,
            [this](const tovel::BeforeNavigateEvent&) { popups_.OnTopLevelNavigation(); });
        events.AddDocumentComplete(tovel::DocumentCompleteSlot::Documents,
                                   [this](const tovel::DocumentCompleteEvent& event) {
                                       popups_.OnDocumentComplete(event.frame);
                                   });
        // Visibility is asked for when the event comes, not when the handler is registered,
        // because the band can be shown or hidden in between.
        events.AddDownloadComplete([this] { popups_.OnDownloadComplete(toolbar_.BandVisible()); });
        events.AddQuit([this] { popups_.OnQuit(); });

        tovel::ToolBarMenu& menu = toolbar.Menu();
        for (const std::uint32_t command :
             {kCommandPopupSuppression, kCommandTemporaryAllow, kCommandPermanentAllow}) {
            // The command is captured by value, since the loop variable is gone by the time the
            // menu calls the handler.
            menu.AddCommand(command, [this, command] { popups_.HandleCommand(command); });
        }
        menu.AddPreparer(tovel::kPopupCounterMenu, [this](QMenu& m) { popups_.PrepareMenu(m); });
        // The counter button's drop-down: its menu below the button.
        toolbar.AddMessageHandler(tovel::WM_NOTIFY, [this](std::uintptr_t id, std::intptr_t code) {
            // Notification codes are small negative numbers held as unsigned 32-bit values, so a
            // code that was sign-extended to 64 bits is cut back to 32 before the comparison.
            if (id == kCounterButtonCommand &&
                static_cast<std::uint32_t>(code) == tovel::TBN_DROPDOWN) {
                ShowCounterMenu();
            }
            return std::intptr_t{0};
        });
        // The unit enters the map last, when its members and handlers are in place, so a lookup
        // cannot return a half-built unit.
        std::lock_guard lock(Units().mutex);
        Units().units[&toolbar] = this;
    }

    // Without this the map would keep a pointer to a destroyed unit, and a later toolbar at the
    // same address would find it.
    ~PopupSteps() override {
        std::lock_guard lock(Units().mutex);
        Units().units.erase(&toolbar_);
    }

    PopupSuppression& Popups() { return popups_; }
    void EndPress() { ++*presses_; }

  private:
    // What the document sinks of this toolbar call at a press: the outcome of the press applies
    // to the toolbar's user-click flag only while the press is not over.
    DocEventSink::PressStart PressStart(CKavoToolBar& toolbar) {
        // Sinks can outlive both the unit and the toolbar, so the closure holds only weak
        // references and not this. The inner closure checks both again, because either may go
        // between the press and its outcome.
        return [self = QPointer<CKavoToolBar>(&toolbar),
                presses = std::weak_ptr<std::uint64_t>(presses_)]() -> DocEventSink::ClickFlag {
            const std::shared_ptr<std::uint64_t> count = presses.lock();
            if (!count) {
                return {};
            }
            // The count is copied at the press. If it was 4 and a button-up has since raised it to
            // 5, 5 no longer equals the started 4 and the outcome is dropped.
            return [self, presses, started = *count](bool on) {
                const std::shared_ptr<std::uint64_t> now = presses.lock();
                if (self && now && *now == started) {
                    self->SetUserClick(on);
                }
            };
        };
    }

    void ShowCounterMenu() {
        QToolButton* button = CounterButton(toolbar_);
        if (button == nullptr) {
            return;
        }
        QMenu* menu = toolbar_.Menu().Show(tovel::kPopupCounterMenu,
                                           button->mapToGlobal(QPoint(0, button->height())));
        // The button stays down while its menu is open, as a drop-down button does.
        if (menu != nullptr) {
            // The button is the connection's context object, so Qt drops the connection if the
            // button is destroyed first and the captured pointer is not used after that.
            QObject::connect(menu, &QMenu::aboutToHide, button,
                             [button] { button->setDown(false); });
        } else {
            // With no menu there will be no aboutToHide signal, so the button is released at once.
            button->setDown(false);
        }
    }

    CKavoToolBar& toolbar_;
    // Must stay declared before popups_: members are built in this order, and the constructor
    // calls PressStart, which reads this pointer, while building popups_.
    std::shared_ptr<std::uint64_t> presses_ = std::make_shared<std::uint64_t>(0);
    ToolBarPopupHost host_;
    PopupSuppression popups_;
};

}  // namespace

std::unique_ptr<tovel::ToolBarUnit> MakePopupSteps(CKavoToolBar& toolbar) {
    return std::make_unique<PopupSteps>(toolbar);
}

// The unit owns the returned object, so the pointer is good only as long as that toolbar's unit
// exists. The lock covers the lookup, not the use.
PopupSuppression* PopupSuppressionOf(const CKavoToolBar& toolbar) {
    std::lock_guard lock(Units().mutex);
    const auto found = Units().units.find(&toolbar);
    return found != Units().units.end() ? &found->second->Popups() : nullptr;
}

void DecideNewWindow(CKavoToolBar& toolbar, tovel::NewWindowEvent& event) {
    PopupSteps* unit = nullptr;
    {
        // The lock is released before the rules run. They call out to the browser and the checker,
        // and a nested lookup on the same thread would block on this non-recursive mutex.
        std::lock_guard lock(Units().mutex);
        const auto found = Units().units.find(&toolbar);
        unit = found != Units().units.end() ? found->second : nullptr;
    }
    if (unit == nullptr) {
        return;
    }
    if (unit->Popups().OnNewWindow()) {
        event.Cancel();
    }
    // Ends the press after an allowed window as well as a suppressed one. Otherwise the press
    // outcome could set the user-click flag again after the decision had cleared it, and let a
    // further window through.
    unit->EndPress();
}

void DialogSuppressionTick() {
    // The switch is read at each tick, so the timer may keep running while it is off and a change
    // takes effect at the next tick.
    if (tovel::TovelProcess().dialogSuppression.load()) {
        ScanBrowserDialogs();
    }
}

}  // namespace kavo::pagetools
