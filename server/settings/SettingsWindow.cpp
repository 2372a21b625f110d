/*
 * Keeps at most one settings window and follows it through a raw pointer, since the widget deletes
 * itself after closing. Its closed and destroyed signals both lead to OnWidgetClosed, which
 * forgets the pointer and reports the end once.
 */
#include "server/settings/SettingsWindow.h"

#include <QApplication>

#include "server/settings/SettingsWindowWidget.h"

namespace kavo::settings {

SettingsWindow::SettingsWindow(SettingsWindowContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    // Must be done before a widget exists, as the widget calls these functions without testing for
    // empty ones.
    context_.dialogs =
        WithRealDialogs(std::move(context_.dialogs), context_.messages, context_.shell);
}

SettingsWindow::~SettingsWindow() {
    if (widget_) {
        // Cut first, or the deletion would call back into this object while it is being destroyed.
        disconnect(widget_, nullptr, this, nullptr);
        delete widget_;
    }
}

void SettingsWindow::ShowSettingsWindow() {
    const bool existed = widget_ != nullptr;
    if (!existed) {
        widget_ = new SettingsWindowWidget(context_, sheetOpen_);
        // Gone as soon as it closed: a request before its deferred deletion makes a new one.
        connect(widget_, &SettingsWindowWidget::closed, this, &SettingsWindow::OnWidgetClosed);
        connect(widget_, &QObject::destroyed, this, &SettingsWindow::OnWidgetDestroyed);
        open_ = true;
        widget_->show();
    }
    if (widget_->isMinimized()) {
        widget_->showNormal();
    }
    widget_->raise();
    widget_->activateWindow();
    if (existed) {
        QApplication::alert(widget_, 500);
    }
}

void SettingsWindow::OpenNewItemSheet(const std::optional<engine::NewItemFields>& fields) {
    if (!widget_) {
        ShowSettingsWindow();
    }
    if (fields) {
        widget_->AddItem(fields->name, fields->targetUrl, fields->openUrl, true);
    } else {
        widget_->AddItem(std::nullopt, std::nullopt, std::nullopt, false);
    }
}

void SettingsWindow::CloseSettingsWindow() {
    if (widget_) {
        widget_->close();
    }
}

void SettingsWindow::OnWidgetDestroyed(QObject* widget) {
    // Destroyed without being closed (its parent or the application went first).
    if (widget == widget_) {
        OnWidgetClosed();
    }
}

void SettingsWindow::OnWidgetClosed() {
    if (!widget_) {
        return;
    }
    // The old widget lives on until its deferred deletion and must no longer be heard by then.
    disconnect(widget_, nullptr, this, nullptr);
    // Cleared before closed() is emitted, so a slot already sees no window and may ask for a new
    // one.
    widget_ = nullptr;
    open_ = false;
    Q_EMIT closed();
}

}  // namespace kavo::settings
