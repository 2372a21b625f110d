#include "toolbar/band/StatusImages.h"

#include "resources/icons/Icons.h"

namespace kavo::tovel {

QIcon StatusImage(int index) {
    static const QStringView kNames[] = {u"status-0", u"status-1", u"status-2"};
    return icons::Icon(kNames[index >= 0 && index < 3 ? index : 0]);
}

}  // namespace kavo::tovel
