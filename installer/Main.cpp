// Installer: registers and unregisters the suite's three COM files for this user.
#include <QApplication>

#include "installer/InstallerDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/WidgetBackends.h"

int main(int /*argc*/, char** argv) {
    // The program takes no arguments; nothing on its command line is meant for Qt either.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    kavo::ui::UseWidgetBackends();
    return kavo::installer::RunInstaller(
        kavo::installer::InstallerContext::ForThisProcess(kavo::ui::GetMessageBoxService()));
}
