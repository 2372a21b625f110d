/*
 * Completes a set of dialog functions: each one that is still empty gets a lambda that opens the
 * real dialog, while those the caller has set stay as they are. A caller can thus replace single
 * dialogs and keep the rest.
 */
#include "server/settings/SettingsDialogs.h"

#include "platform/com/IgnoreFailure.h"
#include "server/settings/FavoritesImport.h"
#include "server/settings/GlobalSettingsDialog.h"
#include "server/settings/ItemPropertySheet.h"
#include "server/settings/SourceViewer.h"

namespace kavo::settings {

SettingsDialogs WithRealDialogs(SettingsDialogs dialogs, ui::MessageBoxService& messages,
                                ui::ShellService& shell) {
    // The lambdas capture plain pointers, so the message box service and the shell service must
    // outlive the returned functions and their copies.
    ui::MessageBoxService* boxes = &messages;
    if (!dialogs.propertySheet) {
        dialogs.propertySheet = [boxes](engine::TargetItem& item, QWidget* owner) {
            return ItemPropertySheet::Edit(item, *boxes, owner);
        };
    }
    if (!dialogs.globalSettings) {
        dialogs.globalSettings = [boxes](engine::OskelSettingsValues& values, QWidget* owner) {
            GlobalSettingsDialog::Edit(values, *boxes, owner);  // Cancel leaves values as they were
        };
    }
    if (!dialogs.favorites) {
        dialogs.favorites = [boxes](QWidget* owner,
                                    bool acceptHttps) -> std::optional<FavoritePick> {
            std::optional<FavoriteChoice> choice =
                FavoritesImportDialog::Pick(*boxes, owner, {}, acceptHttps);
            // An empty choice is passed on as nullopt; otherwise its name and URL are moved into
            // the result.
            if (!choice) {
                return std::nullopt;
            }
            return FavoritePick{std::move(choice->name), std::move(choice->url)};
        };
    }
    if (!dialogs.showSource) {
        ui::ShellService* launcher = &shell;
        // The owner window is accepted to fit the function's signature but is not used.
        dialogs.showSource = [launcher](const ViewerPage& page, QWidget*) {
            IgnoreFailure(
                ShowHeaderAndSource(*launcher, page.file, page.item, page.headerText, page.body),
                "a file that cannot be written or an editor that does not start is not reported");
        };
    }
    if (!dialogs.sourceFailed) {
        dialogs.sourceFailed = [boxes](const engine::TargetItem& item, QWidget* owner) {
            ShowViewerFetchFailed(*boxes, owner, item);
        };
    }
    return dialogs;
}

}  // namespace kavo::settings
