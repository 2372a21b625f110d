/*
 * Watches the input of a content window through a Qt event filter and hands it to the toolbar
 * recorded for that window. Keys and left clicks are posted, so the toolbar hears of them later
 * and cannot hold them back; right clicks go to HandleMessage at once, and its answer decides
 * whether the page sees them. A table guarded by one mutex ties content window, toolbar and filter
 * together, and it is read again for each input event, so a changed toolbar needs no new filter. A
 * record goes when the window is unhooked or destroyed.
 */
#include "toolbar/band/ContentWindowHook.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

#include "platform/browser/ContentWindow.h"
#include "platform/browser/band/BandInterfaces.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {
namespace {

class ContentHook;

// Both QPointers turn null when their widget dies, so a record can outlive its toolbar. The hook
// is a plain pointer because it is a Qt child of the content window and dies with it.
struct HookRecord {
    QPointer<QWidget> content;
    QPointer<CKavoToolBar> toolbar;
    ContentHook* hook = nullptr;
};

std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<const QObject*, HookRecord>& Table() {
    static std::map<const QObject*, HookRecord> table;
    return table;
}

// Returns a copy, so the lock is free again before the toolbar is called; HandleMessage can lead
// back to HookContentWindow, and this mutex is not recursive.
QPointer<CKavoToolBar> ToolbarOf(const QObject* content) {
    std::lock_guard<std::mutex> lock(TableMutex());
    const auto it = Table().find(content);
    return it != Table().end() ? it->second.toolbar : QPointer<CKavoToolBar>();
}

// Posts a message to the toolbar through the browser's report gate: it arrives after the page
// has handled the input it reports.
void Post(QWidget* content, const QPointer<CKavoToolBar>& toolbar, std::uint32_t message,
          std::uintptr_t wParam) {
    if (toolbar == nullptr) {
        return;
    }
    // The toolbar can die between posting and delivery, hence the second null test inside the
    // lambda.
    browser::PostContentReport(content, toolbar, [toolbar, message, wParam] {
        if (toolbar != nullptr) {
            toolbar->HandleMessage(message, wParam, 0);
        }
    });
}

// Ctrl with the right button held gives MK_RBUTTON | MK_CONTROL. On the release, Qt no longer
// counts the released button in buttons(), so MK_CONTROL alone is left.
std::uintptr_t MouseKeys(const QMouseEvent* event) {
    std::uintptr_t keys = 0;
    if (event->buttons() & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (event->buttons() & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

// The events the hook looks at; every other one (paint, focus, ...) passes untouched.
bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
    }
}

class ContentHook final : public QObject {
  public:
    explicit ContentHook(QWidget* content) : QObject(content), content_(content) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != content_ || !IsInput(event->type())) {
            return false;
        }
        const QPointer<CKavoToolBar> toolbar = ToolbarOf(watched);
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                Post(content_, toolbar, KM_CONTENT_KEYDOWN, browser::VirtualKeyOf(key->key()));
                // Keys such as the arrows carry no text and send no character report; of a longer
                // text the first UTF-16 unit is reported.
                if (!key->text().isEmpty()) {
                    Post(content_, toolbar, KM_CONTENT_CHAR, key->text().at(0).unicode());
                }
                return false;
            }
            case QEvent::KeyRelease:
                Post(content_, toolbar, KM_CONTENT_KEYUP,
                     browser::VirtualKeyOf(static_cast<QKeyEvent*>(event)->key()));
                return false;
            case QEvent::MouseMove:
                // A move with the right button held belongs to a gesture, not to the page.
                return (static_cast<QMouseEvent*>(event)->buttons() & Qt::RightButton) != 0;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Qt sends a double click in place of the second press, so counting it as "down"
                // keeps downs and ups in pairs.
                const bool down = event->type() != QEvent::MouseButtonRelease;
                if (mouse->button() == Qt::LeftButton) {
                    Post(content_, toolbar, down ? KM_CONTENT_LBUTTONDOWN : KM_CONTENT_LBUTTONUP,
                         0);
                    return false;
                }
                // Called directly, not posted, since the filter must return the toolbar's answer
                // now. Without a toolbar the click goes on to the page.
                if (mouse->button() == Qt::RightButton && toolbar != nullptr) {
                    const QPoint at = mouse->position().toPoint();
                    return toolbar->HandleMessage(
                               down ? KM_CONTENT_RBUTTONDOWN : KM_CONTENT_RBUTTONUP,
                               MouseKeys(mouse), MakePointParam(at.x(), at.y())) != 0;
                }
                return false;
            }
            default:
                return false;
        }
    }

  private:
    QWidget* content_;
};

// The content window is going away: the toolbar hears of it (and looks for the next one).
void OnContentDestroyed(const QObject* content) {
    QPointer<CKavoToolBar> toolbar;
    {
        std::lock_guard<std::mutex> lock(TableMutex());
        const auto it = Table().find(content);
        if (it == Table().end()) {
            return;
        }
        toolbar = it->second.toolbar;
        // The key is a bare address, so it must go now: a later widget at the same address would
        // otherwise look hooked.
        Table().erase(it);
    }
    if (toolbar != nullptr) {
        // Queued, so the toolbar starts its new search from the event loop, after the destruction
        // has finished.
        QMetaObject::invokeMethod(
            toolbar,
            [toolbar] {
                if (toolbar != nullptr) {
                    toolbar->HandleMessage(KM_CONTENT_DESTROYED, 0, 0);
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace

bool HookContentWindow(QWidget* content, CKavoToolBar* toolbar) {
    if (content == nullptr) {
        return false;
    }
    ContentHook* hook = nullptr;
    {
        std::lock_guard<std::mutex> lock(TableMutex());
        if (const auto it = Table().find(content); it != Table().end()) {
            // A toolbar that went away without unhooking leaves its record to the next one.
            if (it->second.toolbar == nullptr) {
                it->second.toolbar = toolbar;
            }
            // A record whose toolbar is still alive keeps it: the answer is true, but reports go
            // on to that earlier toolbar.
            return true;
        }
        hook = new ContentHook(content);
        Table()[content] = HookRecord{content, toolbar, hook};
    }
    content->installEventFilter(hook);
    // The hook is the connection's context, so deleting it in UnhookContentWindow also cuts the
    // connection, and no destruction is reported afterwards. The captured pointer serves as a
    // table key and is not dereferenced.
    QObject::connect(content, &QObject::destroyed, hook,
                     [content] { OnContentDestroyed(content); });
    return true;
}

void UnhookContentWindow(QWidget* content) {
    HookRecord record;
    {
        std::lock_guard<std::mutex> lock(TableMutex());
        const auto it = Table().find(content);
        if (it == Table().end()) {
            return;
        }
        // Copied out so that the filter is removed and deleted without holding the lock.
        record = it->second;
        Table().erase(it);
    }
    // A null content means the widget is already being destroyed; it deletes the hook itself as
    // its child.
    if (record.content != nullptr) {
        record.content->removeEventFilter(record.hook);
        delete record.hook;
    }
}

bool IsContentWindowHooked(const QWidget* content) {
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table().count(content) != 0;
}

}  // namespace kavo::tovel
