// The browser program: `browser [url]` opens one window on the address (or a blank page).
#include <QApplication>
#include <QUrl>

#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserSetup.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"
#include "platform/ui/WidgetBackends.h"

int main(int argc, char** argv) {
    kavo::browser::PrepareEngine(kavo::browser::EngineOptionsFromSettings());
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("browser"));
    kavo::ui::UseWidgetBackends();
    kavo::browser::BrowserProcess process;
    kavo::browser::InstallStandardSetup(process);
    const QStringList args = app.arguments();
    const QUrl url =
        args.size() > 1 ? QUrl::fromUserInput(args.at(1)) : QUrl(QStringLiteral("about:blank"));
    process.OpenWindow(url);
    QObject::connect(&process, &kavo::browser::BrowserProcess::windowClosed, &app, [&process] {
        if (process.Windows().empty()) {
            QApplication::quit();
        }
    });
    return app.exec();
}
