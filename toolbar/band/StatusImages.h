#pragma once

#include <QIcon>

namespace kavo::tovel {

inline constexpr int kStatusImageWidth = 48;
inline constexpr int kStatusImageHeight = 16;

// The status button's image for a DisplayStatus value (0 nothing new, 1 updates, 2 updates of
// high level); out-of-range values show image 0.
QIcon StatusImage(int index);
// What the status button's tool tip says for that value, and that its menu is a click away.
QString StatusTip(int index);

}  // namespace kavo::tovel
