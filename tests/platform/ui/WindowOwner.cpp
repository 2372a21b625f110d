// Another process with announced windows, for the window finder tests. argv[1] is a file the
// window handlers write to. Announces one "KavoMonitorWnd" and two "IEFrame" windows, prints
// "ready", and runs until its input closes.
//   WM_ENDSESSION (wParam != 0): waits 200 ms, writes "saved", answers 42
//   WM_USER: appends "posted <wParam>"
//   WM_USER + 1: sends WM_USER + 2 to the first "TestBack" window and answers its result + 1

#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <fstream>

#include "platform/ui/WindowFinder.h"

using namespace kavo::ui;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const std::string file = argv[1];
    AnnouncedWindow monitor(
        "KavoMonitorWnd",
        [&file](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) -> std::intptr_t {
            if (msg == WM_ENDSESSION && wParam != 0) {
                QThread::msleep(200);
                std::ofstream(file, std::ios::app) << "saved\n";
                return 42;
            }
            if (msg == WM_USER) {
                std::ofstream(file, std::ios::app) << "posted " << wParam << "\n";
                return 0;
            }
            if (msg == WM_USER + 1) {
                const std::optional<WindowHandle> back = FindWindow("TestBack");
                const std::optional<std::intptr_t> answer =
                    back ? SendMessage(*back, WM_USER + 2, 0, 0) : std::nullopt;
                return answer ? *answer + 1 : -1;
            }
            return 0;
        });
    AnnouncedWindow first(
        "IEFrame", [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{1}; });
    AnnouncedWindow second(
        "IEFrame", [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{2}; });
    if (!monitor.IsAnnounced() || !first.IsAnnounced() || !second.IsAnnounced()) {
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.quit();
        }
    });
    return app.exec();
}
