/*
 * Keeps a process-wide map from each hooked page window to its bar and the event filter that
 * watches it. HookPage installs the filter and links the page's destruction to PageDestroyed;
 * UnhookPage undoes both. Key presses reach the filter first and go to the bar by handle, while
 * the page still handles them itself.
 */
#include "windowlist/PageHook.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

#include "platform/browser/ContentWindow.h"
#include "platform/browser/band/BandInterfaces.h"

namespace kavo::windowlist {
namespace {

// Watches one page window and reports its keys to the bar.
class PageFilter final : public QObject {
  public:
    PageFilter(QWidget* page, WindowHandle bar) : QObject(nullptr), page_(page), bar_(bar) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key press gives one or two reports, key-down first: typing "a" sends its virtual key
        // and then character 97, while a key without text sends just the first.
        if (watched == page_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            Report(kPageKeyDownMessage, browser::VirtualKeyOf(key->key()), KeyParamOf(*key));
            if (!key->text().isEmpty()) {
                Report(kPageCharMessage, key->text().at(0).unicode(), KeyParamOf(*key));
            }
        }
        return false;
    }

  private:
    void Report(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        QWidget* bar = browser::WidgetOf(bar_);
        if (bar == nullptr || page_ == nullptr) {
            return;
        }
        const WindowHandle target = bar_;
        // The callback captures the handle and numbers by value and holds no pointer to this
        // filter, which an unhook may delete.
        browser::PostContentReport(page_, bar, [target, message, wParam, lParam] {
            SendBarMessage(target, message, wParam, lParam);
        });
    }

    QPointer<QWidget> page_;
    WindowHandle bar_;
};

struct Hooked {
    WindowHandle bar = 0;
    PageFilter* filter = nullptr;
    QMetaObject::Connection destroyed;
};

std::mutex g_lock;
std::map<QWidget*, Hooked> g_pages;

// The page's end: the hook comes off and the bar, while it lives, hears of it.
void PageDestroyed(QWidget* page) {
    // The page is already being destroyed here, so its pointer serves purely as a map key and is
    // never dereferenced.
    WindowHandle bar = 0;
    {
        std::lock_guard guard(g_lock);
        auto it = g_pages.find(page);
        if (it == g_pages.end()) {
            return;
        }
        bar = it->second.bar;
        delete it->second.filter;
        g_pages.erase(it);
    }
    PostBarMessage(bar, kPageGoneMessage);
}

}  // namespace

bool IsPageHooked(QWidget* page) {
    std::lock_guard guard(g_lock);
    return g_pages.count(page) != 0;
}

bool HookPage(QWidget* page, WindowHandle bar) {
    QWidget* barWindow = browser::WidgetOf(bar);
    if (page == nullptr || barWindow == nullptr) {
        return false;
    }
    // The lock is held from the duplicate check to the insertion, so two callers cannot both
    // install a filter on one page.
    std::lock_guard guard(g_lock);
    if (g_pages.count(page) != 0) {
        return false;
    }
    Hooked hooked;
    hooked.bar = bar;
    hooked.filter = new PageFilter(page, bar);
    page->installEventFilter(hooked.filter);
    // The bar window is the connection's context object, so the connection ends if the bar is
    // destroyed first.
    hooked.destroyed =
        QObject::connect(page, &QObject::destroyed, barWindow, [page] { PageDestroyed(page); });
    g_pages.emplace(page, hooked);
    return true;
}

void UnhookPage(QWidget* page) {
    std::lock_guard guard(g_lock);
    auto it = g_pages.find(page);
    if (it == g_pages.end()) {
        return;
    }
    // Disconnected first, so a later destruction of the page does not report its end for a hook
    // already removed.
    QObject::disconnect(it->second.destroyed);
    page->removeEventFilter(it->second.filter);
    delete it->second.filter;
    g_pages.erase(it);
}

}  // namespace kavo::windowlist
