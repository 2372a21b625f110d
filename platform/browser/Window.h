#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class QWidget;

namespace kavo::browser {

// The stand-in of a window handle: a small number that names one live widget of this process.
// 0 is no window. A handle is never reused within a process.
using WindowHandle = std::intptr_t;

// The handle of a widget (given one on first use); 0 for null.
WindowHandle HandleOf(QWidget* widget);

// The widget of a handle; null when the handle is unknown or its widget is gone.
QWidget* WidgetOf(WindowHandle handle);

// The window class of a widget, as other components look windows up by it ("IEFrame",
// "Internet Explorer_Server"). Kept as a dynamic property of the widget.
void SetWindowClass(QWidget* widget, const QString& windowClass);
QString WindowClass(const QWidget* widget);

// Descendants of `root` (not `root` itself), depth first in child order.
std::vector<QWidget*> Descendants(QWidget* root);

// The first descendant of `root` whose window class is exactly `windowClass`; null when none.
QWidget* FindDescendant(QWidget* root, const QString& windowClass);

// Top-level widgets of this process with that window class.
std::vector<QWidget*> TopLevelWindows(const QString& windowClass);

}  // namespace kavo::browser
