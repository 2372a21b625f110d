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
    window->hide();
    SetWindowType(window, Qt::Tool);
    window->showNormal();
    const QRect r = window->geometry();
    if (r.y() < kHiddenOffset) {
        window->setGeometry(r.translated(0, kHiddenOffset));
    }
}

void ShowWindowAt(QWidget* window, const ScreenRect* rect) {
    if (window == nullptr) {
        return;
    }
    ScreenRect place = rect != nullptr ? *rect : RectOf(window);
    window->hide();
    SetWindowType(window, Qt::Window);
    window->showNormal();
    if (place.top >= kHiddenOffset) {
        place.top -= kHiddenOffset;
    }
    window->setGeometry(place.left, place.top, place.width, place.height);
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
