#pragma once

// CKavoBandHost: the band's invisible window inside the site window. It makes the toolbar window
// as its child, keeps covering its parent, and passes the messages it gets on to the toolbar.

#include <QPointer>
#include <QWidget>

#include "toolbar/band/ToolBarParts.h"

namespace kavo::tovel {

class CKavoToolBar;

class CKavoBandHost final : public QWidget {
  public:
    // Covers `siteWindow`'s client area and creates the toolbar from `parts`; ToolBar() is null
    // when that failed.
    CKavoBandHost(QWidget* siteWindow, const ToolBarParts& parts);

    CKavoToolBar* ToolBar() const { return toolbar_.data(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QPointer<CKavoToolBar> toolbar_;
};

}  // namespace kavo::tovel
