#include "windowlist/WindowPlacement.h"

#include <QWidget>

#include "platform/browser/WebBrowserInterfaces.h"

namespace kavo::windowlist {
namespace {

void SetWindowType(QWidget* window, Qt::WindowType type) {
    const Qt::WindowFlags flags = window->windowFlags();
    if ((flags & Qt::WindowType_Mask) != type) {
        window->setWindowFlags((flags & ~Qt::WindowType_Mask) | type);
    }
}

}  // namespace

QWidget* TopLevelOf(browser::IWebBrowser2* browser) {
    std::int32_t hwnd = 0;
    if (browser == nullptr || browser->get_HWND(&hwnd) != com::S_OK) {
        return nullptr;
    }
    return browser::WidgetOf(hwnd);
}

ScreenRect RectOf(const QWidget* window) {
    const QRect r = window->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

bool IsToolWindow(const QWidget* window) {
    return (window->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
}

void HideWindow(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    // Unmapped, not only moved: window managers keep windows on screen and would park it
    // visibly at the bottom edge. The geometry still moves down, so the place it comes back to
    // and the "top at 3000 or more" mark of a hidden window are kept.
    // The place is read first: changing a window's type makes a new native window.
    const QRect r = window->geometry();
    window->hide();
    SetWindowType(window, Qt::Tool);
    window->setGeometry(r.y() < kHiddenOffset ? r.translated(0, kHiddenOffset) : r);
}

void ShowWindowAt(QWidget* window, const ScreenRect* rect) {
    if (window == nullptr) {
        return;
    }
    ScreenRect place = rect != nullptr ? *rect : RectOf(window);
    window->hide();
    SetWindowType(window, Qt::Window);
    if (place.top >= kHiddenOffset) {
        place.top -= kHiddenOffset;
    }
    // Placed before it is mapped, so the window manager takes the position as the program's.
    if (place.width > 0 && place.height > 0) {
        window->setGeometry(place.left, place.top, place.width, place.height);
    }
    window->showNormal();
    MakeForeground(window);
}

void MakeForeground(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window->activateWindow();
    window->raise();
    if (window->isMinimized()) {
        window->showNormal();
    }
}

}  // namespace kavo::windowlist
