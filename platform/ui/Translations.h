#pragma once

namespace kavo::ui {

// Loads Qt's own Japanese catalogues (buttons, standard dialogs, context menus) into the running
// application, whatever the desktop's language: the suite's own texts are Japanese, and a box
// that says はい beside "Cancel" reads as broken. Returns false when the catalogues are missing
// (the Debian package qt6-translations-l10n); the programs then run with Qt's English texts.
[[nodiscard]] bool LoadJapaneseTranslations();

}  // namespace kavo::ui
