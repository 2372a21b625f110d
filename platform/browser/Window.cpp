/*
 * Tags widgets with a numeric handle and a class name, both stored as dynamic properties, and
 * finds widgets again by either. HandleOf writes the number that WidgetOf later searches for, and
 * SetWindowClass writes the name that FindDescendant and TopLevelWindows compare. Lookups walk
 * Qt's live widgets instead of a table, so a destroyed widget drops out without any cleanup here.
 */
#include "platform/browser/Window.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace kavo::browser {

namespace {

constexpr const char* kHandleProperty = "kavoWindowHandle";
constexpr const char* kClassProperty = "kavoWindowClass";

constexpr const char* kNextHandleProperty = "kavoNextWindowHandle";

// Adds each widget before its own children. A child that is not a widget is skipped along with
// everything beneath it.
void Collect(QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            out.push_back(w);
            Collect(w, out);
        }
    }
}

}  // namespace

// Handles live in Qt's own state (widget and application properties), so that every module of
// the process (the browser and the libraries it loads) sees the same numbers.
WindowHandle HandleOf(QWidget* widget) {
    if (widget == nullptr) {
        return 0;
    }
    const QVariant known = widget->property(kHandleProperty);
    if (known.isValid()) {
        return static_cast<WindowHandle>(known.toLongLong());
    }
    QCoreApplication* app = QCoreApplication::instance();
    // The first widget gets 0x10010 and leaves 0x10014 in the application property for the next
    // one.
    WindowHandle next = 0x10010;
    if (app != nullptr && app->property(kNextHandleProperty).isValid()) {
        next = static_cast<WindowHandle>(app->property(kNextHandleProperty).toLongLong());
    }
    if (app != nullptr) {
        app->setProperty(kNextHandleProperty, QVariant::fromValue<qlonglong>(next + 4));
    }
    widget->setProperty(kHandleProperty, QVariant::fromValue<qlonglong>(next));
    return next;
}

QWidget* WidgetOf(WindowHandle handle) {
    if (handle == 0) {
        return nullptr;
    }
    // Compares only widgets that HandleOf has already numbered; searching assigns no handles.
    for (QWidget* w : QApplication::allWidgets()) {
        const QVariant h = w->property(kHandleProperty);
        if (h.isValid() && static_cast<WindowHandle>(h.toLongLong()) == handle) {
            return w;
        }
    }
    return nullptr;
}

void SetWindowClass(QWidget* widget, const QString& windowClass) {
    if (widget != nullptr) {
        widget->setProperty(kClassProperty, windowClass);
    }
}

QString WindowClass(const QWidget* widget) {
    // An unset property converts to an empty string, the same answer as for null.
    return widget == nullptr ? QString() : widget->property(kClassProperty).toString();
}

std::vector<QWidget*> Descendants(QWidget* root) {
    std::vector<QWidget*> out;
    if (root != nullptr) {
        Collect(root, out);
    }
    return out;
}

QWidget* FindDescendant(QWidget* root, const QString& windowClass) {
    for (QWidget* w : Descendants(root)) {
        if (WindowClass(w) == windowClass) {
            return w;
        }
    }
    return nullptr;
}

std::vector<QWidget*> TopLevelWindows(const QString& windowClass) {
    std::vector<QWidget*> out;
    // Hidden top-level widgets are included too.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (WindowClass(w) == windowClass) {
            out.push_back(w);
        }
    }
    return out;
}

}  // namespace kavo::browser
