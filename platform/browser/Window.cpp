#include "platform/browser/Window.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace kavo::browser {

namespace {

constexpr const char* kHandleProperty = "kavoWindowHandle";
constexpr const char* kClassProperty = "kavoWindowClass";

QHash<WindowHandle, QPointer<QWidget>>& HandleTable() {
    static QHash<WindowHandle, QPointer<QWidget>> table;
    return table;
}

void Collect(QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            out.push_back(w);
            Collect(w, out);
        }
    }
}

}  // namespace

WindowHandle HandleOf(QWidget* widget) {
    if (widget == nullptr) {
        return 0;
    }
    const QVariant known = widget->property(kHandleProperty);
    if (known.isValid()) {
        return static_cast<WindowHandle>(known.toLongLong());
    }
    static WindowHandle next = 0x10010;
    const WindowHandle handle = next;
    next += 4;
    widget->setProperty(kHandleProperty, QVariant::fromValue<qlonglong>(handle));
    auto& table = HandleTable();
    table.insert(handle, widget);
    // Gone widgets leave the table; their numbers stay unused.
    QObject::connect(widget, &QObject::destroyed, qApp, [handle] { HandleTable().remove(handle); });
    return handle;
}

QWidget* WidgetOf(WindowHandle handle) {
    const auto& table = HandleTable();
    const auto it = table.constFind(handle);
    return it == table.constEnd() ? nullptr : it->data();
}

void SetWindowClass(QWidget* widget, const QString& windowClass) {
    if (widget != nullptr) {
        widget->setProperty(kClassProperty, windowClass);
    }
}

QString WindowClass(const QWidget* widget) {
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
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (WindowClass(w) == windowClass) {
            out.push_back(w);
        }
    }
    return out;
}

}  // namespace kavo::browser
