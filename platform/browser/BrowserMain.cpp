// The browser program: `browser [url]` opens one window on the address (or a blank page).
// `browser --grab=FILE url` saves a picture of the window once the page is complete and ends,
// for scripts that look at what the browser shows (on the offscreen platform too).
#include <QApplication>
#include <QTimer>
#include <QUrl>

#include "platform/browser/BrowserPage.h"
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
    QStringList args = app.arguments().mid(1);
    QString grab;
    for (qsizetype i = args.size() - 1; i >= 0; --i) {
        if (args.at(i).startsWith(QLatin1String("--grab="))) {
            grab = args.takeAt(i).mid(7);
        }
    }
    const QUrl url =
        !args.isEmpty() ? QUrl::fromUserInput(args.at(0)) : QUrl(QStringLiteral("about:blank"));
    kavo::browser::BrowserWindow* window = process.OpenWindow(url);
    if (!grab.isEmpty()) {
        QObject::connect(window->Page(), &kavo::browser::BrowserPage::documentComplete, window,
                         [window, grab](const kavo::browser::FrameId& frame, const QUrl&) {
                             if (!frame.IsTop()) {
                                 return;
                             }
                             // The page paints a moment after its load completes.
                             QTimer::singleShot(1000, window, [window, grab] {
                                 const bool saved = window->grab().save(grab);
                                 QApplication::exit(saved ? 0 : 1);
                             });
                         });
    }
    // The process ends with its last window, hidden ones included (the window list bar unmaps
    // the windows that are not in front), not when the last visible one closes.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&process, &kavo::browser::BrowserProcess::windowClosed, &app, [&process] {
        if (process.Windows().empty()) {
            QApplication::quit();
        }
    });
    return app.exec();
}
