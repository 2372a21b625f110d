#pragma once

// The suite's own images, drawn as vectors so that they stay sharp at any scale: the toolbar's
// status button and combo box entries, the search bar's buttons, the window list's entries.

#include <QIcon>
#include <QStringView>

namespace kavo::icons {

// The image of that name ("status-0", "item-updated", "search-engine", ...: the files in
// resources/icons); a null icon for a name the suite does not have.
QIcon Icon(QStringView name);

}  // namespace kavo::icons
