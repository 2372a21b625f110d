#pragma once

#include <QObject>

namespace kavo::browser {

class BrowserProcess;
class BrowserWindow;

// Announces every browser window of the process on the session bus as a window of the class
// "IEFrame", so that another process (the installer, the window list of another browser) finds
// every browser window and can ask it to close: a posted or sent WM_CLOSE closes the window as
// its close button does. The announcement ends with the window. Without a session bus the
// windows are simply not announced. Lives as a child of the process.
class WindowAnnouncer : public QObject {
    Q_OBJECT
  public:
    explicit WindowAnnouncer(BrowserProcess& process);

    // Announces one window (done for every window the process opens after this object exists).
    static void Announce(BrowserWindow& window);
};

}  // namespace kavo::browser
