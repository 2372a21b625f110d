/*
 * Holds back the page's context menu until the right button has been released. Two inputs meet
 * here: the view's menu request, in OnRequested, and the content window's mouse events, in
 * eventFilter; whichever comes second leads to Show. The flags pressed_ and released_ and the
 * position in pending_ carry the state between them. SetContentWindow moves the filter when the
 * content window is replaced.
 */
#include "platform/browser/ReleaseContextMenu.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWebEngineView>

namespace kavo::browser {

ReleaseContextMenu::ReleaseContextMenu(QWebEngineView* view) : QObject(view), view_(view) {
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { OnRequested(at); });
}

void ReleaseContextMenu::SetContentWindow(QWidget* content) {
    if (content_ != nullptr) {
        content_->removeEventFilter(this);
    }
    content_ = content;
    if (content_ != nullptr) {
        content_->installEventFilter(this);
    }
}

bool ReleaseContextMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != content_.data() || (event->type() != QEvent::MouseButtonPress &&
                                       event->type() != QEvent::MouseButtonRelease)) {
        return false;
    }
    if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = true;
        released_ = false;
        // A request still waiting from an earlier press, whose release was never seen, is dropped.
        pending_.reset();
    } else {
        released_ = true;
        if (pending_) {
            const QPoint at = *pending_;
            pending_.reset();
            // After the engine has had the release.
            QMetaObject::invokeMethod(
                this, [this, at] { Show(at); }, Qt::QueuedConnection);
        }
    }
    return false;
}

void ReleaseContextMenu::OnRequested(const QPoint& at) {
    if (pressed_ && !released_) {
        // The button is still down, or its release never reached the page: wait for it.
        pending_ = at;
        return;
    }
    // With no press on record, as for a menu asked for by keyboard, the menu shows at once.
    pressed_ = false;
    Show(at);
}

void ReleaseContextMenu::Show(const QPoint& at) {
    QMenu* menu = view_->createStandardContextMenu();
    if (menu == nullptr) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_->mapToGlobal(at));
}

}  // namespace kavo::browser
