#include "resources/icons/Icons.h"

#include <QFile>
#include <QString>

// The resource file is compiled into a static library, so it is registered by hand once.
static void RegisterIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace kavo::icons {

QIcon Icon(QStringView name) {
    static const bool registered = [] {
        RegisterIconResources();
        return true;
    }();
    (void)registered;
    const QString path = QStringLiteral(":/kavo/icons/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        return {};
    }
    return QIcon(path);
}

}  // namespace kavo::icons
