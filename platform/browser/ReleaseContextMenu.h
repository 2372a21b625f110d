#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <optional>

class QWebEngineView;
class QWidget;

namespace kavo::browser {

// The page's context menu after the right button's release, as the old browser showed it, not
// at the press as the engine asks for it here: a right-button release that a hook on the
// content window swallowed (a mouse gesture) shows no menu at all. The engine's request may come
// before or after the release; the menu shows once both are in.
class ReleaseContextMenu final : public QObject {
  public:
    explicit ReleaseContextMenu(QWebEngineView* view);

    // Watches the presses and releases of a new content window; installed before any hook.
    void SetContentWindow(QWidget* content);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnRequested(const QPoint& at);
    void Show(const QPoint& at);

    QWebEngineView* view_;
    QPointer<QWidget> content_;
    bool pressed_ = false;
    bool released_ = true;
    std::optional<QPoint> pending_;
};

}  // namespace kavo::browser
