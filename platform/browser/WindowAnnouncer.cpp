#include "platform/browser/WindowAnnouncer.h"

#include <QPointer>
#include <memory>

#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/ui/WindowFinder.h"

namespace kavo::browser {

namespace {

// Holds a window's announcement; a child of the window, so it ends with it.
class Announcement : public QObject {
  public:
    explicit Announcement(BrowserWindow& window)
        : QObject(&window),
          bus_(kBrowserWindowClass.toStdString(),
               [target = QPointer<BrowserWindow>(&window)](std::uint32_t msg, std::uintptr_t,
                                                           std::intptr_t) -> std::intptr_t {
                   if (msg == ui::WM_CLOSE && target != nullptr) {
                       // Closed from the event loop, after the handler has answered: the
                       // window's end takes the announcement with it.
                       QMetaObject::invokeMethod(target.data(), &QWidget::close,
                                                 Qt::QueuedConnection);
                   }
                   return 0;
               }) {}

  private:
    ui::AnnouncedWindow bus_;
};

}  // namespace

WindowAnnouncer::WindowAnnouncer(BrowserProcess& process) : QObject(&process) {
    process.AddWindowSetup([](BrowserWindow& window) { Announce(window); });
}

void WindowAnnouncer::Announce(BrowserWindow& window) {
    new Announcement(window);
}

}  // namespace kavo::browser
