/*
 * Stretches one widget over the site window and the toolbar over that widget: a filter on the
 * parent catches its resizes, and the host's own resize event hands the new size down.
 */
#include "toolbar/band/KavoBandHost.h"

#include <QEvent>
#include <QResizeEvent>

#include "toolbar/band/KavoToolBar.h"

namespace kavo::tovel {

CKavoBandHost::CKavoBandHost(QWidget* siteWindow, const ToolBarParts& parts) : QWidget(siteWindow) {
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(siteWindow->rect());
    siteWindow->installEventFilter(this);
    auto* toolbar = new CKavoToolBar(this, parts);
    if (!toolbar->Create()) {
        delete toolbar;
        return;
    }
    toolbar_ = toolbar;
    toolbar_->setGeometry(rect());
    show();
}

bool CKavoBandHost::eventFilter(QObject* watched, QEvent* event) {
    // A former site window may still send its events here; the current parent's size is the one
    // that counts.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return false;
}

void CKavoBandHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (toolbar_ != nullptr) {
        toolbar_->setGeometry(rect());
    }
}

}  // namespace kavo::tovel
