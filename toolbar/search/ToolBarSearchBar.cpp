/*
 * Puts the search bar on a toolbar window and offers it to the toolbar through the port interface.
 * The toolbar window owns the bar widget while the port object is held separately, so either may
 * go first; the port therefore keeps a guarded pointer and tests it before use. In the other
 * direction, the bar's callbacks reach the toolbar through a guarded pointer for width changes,
 * scripts and the popup counter button. ToolBarQueryTarget gives the query dispatch the same kind
 * of guarded access to navigation.
 */
#include "toolbar/search/ToolBarSearchBar.h"

#include <QPointer>
#include <QToolButton>

#include "common/UserFolder.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/search/SearchBar.h"

namespace kavo::search {
namespace {

class ToolBarSearchBar final : public tovel::SearchBarPort {
  public:
    explicit ToolBarSearchBar(QWidget* toolbar) {
        SearchBarOptions options;
        options.engineFile = tovel::TovelUserFolder().Folder() / "SearchEngine.xml";
        // Null when the parent is some other widget, and it turns null when the toolbar is
        // destroyed. The callbacks below capture a copy and do nothing in both cases.
        QPointer<tovel::CKavoToolBar> owner = qobject_cast<tovel::CKavoToolBar*>(toolbar);
        // A size message with zero arguments is used to make the toolbar lay itself out again
        // around the new width.
        options.widthChanged = [owner] {
            if (owner) {
                owner->HandleMessage(tovel::WM_SIZE, 0, 0);
            }
        };
        options.runScript = [owner](const std::string& command, browser::IWebBrowser2* browser,
                                    bool newWindow) {
            // The script runner is an optional part of the toolbar; when it is not set the request
            // is dropped.
            if (owner && owner->Parts().runScript) {
                owner->Parts().runScript(
                    tovel::ScriptRequest{owner.data(), command, browser, newWindow});
            }
        };
        bar_ = new CSearchBar(toolbar, std::move(options));
        // The counter button's drop-down goes to the toolbar window, which shows its menu.
        QObject::connect(bar_->Button(kPopupCounterCommand), &QToolButton::pressed, bar_, [owner] {
            if (owner) {
                owner->HandleMessage(tovel::WM_NOTIFY, kPopupCounterCommand, tovel::TBN_DROPDOWN);
            }
        });
    }

    QWidget* Widget() override { return bar_; }
    // A destroyed bar takes up no width, so the toolbar's layout can still ask.
    int TotalWidth() const override { return bar_ ? bar_->TotalWidth() : 0; }
    void SetBrowser(browser::IWebBrowser2* browser) override {
        if (bar_) {
            bar_->SetBrowser(browser);
        }
    }
    // Switching the indicator on passes the reset value, so counting starts afresh;
    // CountSuppressedPopup then adds to it.
    void SetPopupIndicator(bool on) override {
        if (bar_) {
            bar_->SetPopupCounter(on ? kPopupCounterReset : kPopupCounterOff);
        }
    }

    void CountSuppressedPopup() override {
        if (bar_) {
            bar_->SetPopupCounter(kPopupCounterAdd);
        }
    }

    // A word picked from the search history: the words, and the search in this window.
    void SearchHistoryEntry(const std::string& words) override {
        if (bar_) {
            bar_->SetWords(words);
            bar_->Search(words, false);
        }
    }

    std::vector<std::string> CurrentWords() const override { return ProcessSearchWords(); }

    CSearchBar* Bar() const { return bar_; }

  private:
    // Owned by the toolbar window, as its child.
    QPointer<CSearchBar> bar_;
};

}  // namespace

std::unique_ptr<tovel::SearchBarPort> MakeToolBarSearchBar(QWidget* toolbar) {
    return std::make_unique<ToolBarSearchBar>(toolbar);
}

// The cast on a pointer gives null for another port class instead of throwing. The result is also
// null when the port is ours but its bar is already gone, so callers must test it.
CSearchBar* SearchBarOf(tovel::SearchBarPort& port) {
    auto* own = dynamic_cast<ToolBarSearchBar*>(&port);
    return own != nullptr ? own->Bar() : nullptr;
}

QueryDispatchTarget ToolBarQueryTarget(tovel::CKavoToolBar& toolbar) {
    QueryDispatchTarget target;
    // findChild searches nested children as well and gives null when the toolbar has no search
    // bar. This is a plain pointer, unlike the guarded one in the callbacks, so it is valid only
    // while the bar lives.
    target.bar = toolbar.findChild<CSearchBar*>();
    QPointer<tovel::CKavoToolBar> owner = &toolbar;
    // The callbacks may be kept longer than the toolbar; once it is gone they do nothing.
    target.navigate = [owner](const std::string& url, bool newWindow) {
        if (owner) {
            owner->Navigate(url, newWindow);
        }
    };
    target.setUserClick = [owner] {
        if (owner) {
            owner->SetUserClick(true);
        }
    };
    return target;
}

}  // namespace kavo::search
