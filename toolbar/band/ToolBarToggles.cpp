/*
 * Connects the main menu's switches to the toolbar's settings copy. Commands change that copy, the
 * preparer turns it into check marks when the menu is built, and "save" writes it to the settings
 * file. Dialog suppression differs: its state is a flag shared by the whole process, and its
 * command writes the key at once.
 */
#include "toolbar/band/ToolBarToggles.h"

#include <QAction>
#include <QMenu>
#include <array>
#include <utility>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarSettings.h"
#include "toolbar/band/TovelProcess.h"

namespace kavo::tovel {
namespace {

// The sort-order items by the order they set (0 to 6).
constexpr std::array<std::uint32_t, kComboSortOrders> kSortCommands = {
    command::kSortNone,          command::kSortOpenedOldest,  command::kSortOpenedNewest,
    command::kSortUpdatedOldest, command::kSortUpdatedNewest, command::kSortCheckedOldest,
    command::kSortCheckedNewest,
};

// A command the menu does not hold is skipped. The action is made checkable first, since one that
// is not checkable shows no check mark.
void Check(QMenu& menu, std::uint32_t command, bool on) {
    if (QAction* action = FindCommand(menu, command)) {
        action->setCheckable(true);
        action->setChecked(on);
    }
}

class ToolBarToggles final : public ToolBarUnit {
  public:
    // The callbacks keep references to the toolbar and its settings, which is sound because the
    // unit and the menu live no longer than the toolbar.
    explicit ToolBarToggles(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        ToolBarMenu& menu = toolbar.Menu();
        ToolBarSettings& s = toolbar.Settings();
        menu.AddCommand(command::kReloadAfterChange, [&s] { s.autoReload = !s.autoReload; });
        menu.AddCommand(command::kComboAllItems, [&s] { s.comboUpdatedOnly = false; });
        menu.AddCommand(command::kComboUpdatedOnly, [&s] { s.comboUpdatedOnly = true; });
        // The position in kSortCommands is the stored sort order, so moving an entry changes what
        // a saved number means: position 2 sets comboSort to 2, opened newest first.
        for (std::size_t order = 0; order < kSortCommands.size(); ++order) {
            menu.AddCommand(kSortCommands[order],
                            [&s, order] { s.comboSort = static_cast<int>(order); });
        }
        menu.AddCommand(command::kKillDialog, [this] {
            const bool on = !TovelProcess().dialogSuppression.load();
            TovelProcess().dialogSuppression = on;
            toolbar_.Settings().killDialog = on;
            // A failed write is noted but the switch stays flipped for the running process.
            if (!WriteKillDialog(toolbar_.SettingsFile(), on)) {
                NoteFailure("cannot write the KillDialog setting");
            }
        });
        menu.AddCommand(command::kSave, [this] { Save(); });
        menu.AddPreparer(kMainMenu, [this](QMenu& main) { Prepare(main); });
    }

  private:
    void Prepare(QMenu& main) {
        const ToolBarSettings& s = toolbar_.Settings();
        Check(main, command::kReloadAfterChange, s.autoReload);
        // Taken from the process flag and not from the settings copy, which goes stale when
        // another toolbar flips the switch.
        Check(main, command::kKillDialog, TovelProcess().dialogSuppression.load());
        Check(main, command::kComboAllItems, !s.comboUpdatedOnly);
        Check(main, command::kComboUpdatedOnly, s.comboUpdatedOnly);
        for (std::size_t order = 0; order < kSortCommands.size(); ++order) {
            // Exactly one order matches, so the sort items behave like a radio group without a
            // QActionGroup.
            Check(main, kSortCommands[order], static_cast<int>(order) == s.comboSort);
        }
    }

    void Save() {
        ToolBarSettings& s = toolbar_.Settings();
        // The process-wide flag is what every window switches.
        s.killDialog = TovelProcess().dialogSuppression.load();
        const bool saved = SaveToolBarSettings(toolbar_.SettingsFile(), s);
        // Runs even when a key could not be written, so the other units still get their part of
        // "save"; the message below reports on the toolbar's own keys.
        toolbar_.Menu().RunSaveSteps();
        if (!saved) {
            // The settings file could not be written: saying "saved" would lose the changes
            // silently at the next start.
            ui::ShowMessageBox(&toolbar_, text::WideToAnsi(u"現在の設定を保存できませんでした"),
                               "Tovel", ui::MB_OK | ui::MB_ICONEXCLAMATION);
            return;
        }
        ui::ShowMessageBox(&toolbar_, text::WideToAnsi(u"現在の設定を保存しました"), "Tovel",
                           ui::MB_OK);
    }

    CKavoToolBar& toolbar_;
};

}  // namespace

std::unique_ptr<ToolBarUnit> MakeToolBarToggles(CKavoToolBar& toolbar) {
    return std::make_unique<ToolBarToggles>(toolbar);
}

}  // namespace kavo::tovel
