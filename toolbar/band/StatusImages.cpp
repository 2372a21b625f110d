/*
 * Turns a status value into the status button's icon and tool tip; an index outside 0 to 2 falls
 * back to entry 0 in both, so a new state needs both arrays and both checks extended.
 */
#include "toolbar/band/StatusImages.h"

#include "resources/icons/Icons.h"

namespace kavo::tovel {

QIcon StatusImage(int index) {
    static const QStringView kNames[] = {u"status-0", u"status-1", u"status-2"};
    return icons::Icon(kNames[index >= 0 && index < 3 ? index : 0]);
}

QString StatusTip(int index) {
    static const char16_t* const kStates[] = {u"更新されたページはありません",
                                              u"更新されたページがあります",
                                              u"重要度「高」のページが更新されました"};
    return QString::fromUtf16(kStates[index >= 0 && index < 3 ? index : 0]) +
           QStringLiteral(u"\nクリックでメニュー (アイテムの設定、更新チェック、各種設定)");
}

}  // namespace kavo::tovel
