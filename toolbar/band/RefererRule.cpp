/*
 * Keeps the Referer from being sent, while that setting is off, by replacing navigations to http
 * addresses with the toolbar's own. OnBeforeNavigate saves the request, cancels it and starts a
 * timer; Renavigate then issues the same request through Navigate2. pending_ marks a saved request
 * waiting for the timer, and running_ marks the toolbar's own navigation, which must pass or it
 * would be cancelled again without end.
 */
#include "toolbar/band/RefererRule.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "platform/text/AsciiText.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/ToolBarSettings.h"

namespace kavo::tovel {
namespace {

bool IsPlainHttp(const std::string& url) {
    return text::StartsWithNoCaseAscii(url, "http://");
}

class RefererRule final : public ToolBarUnit {
  public:
    explicit RefererRule(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        // The timer repeats until stopped, which Renavigate does at its end. A further navigation
        // during the delay restarts it and overwrites the saved request, so the latest one wins.
        timer_.setInterval(kRenavigateDelayMs);
        QObject::connect(&timer_, &QTimer::timeout, &toolbar_, [this] { Renavigate(); });
        toolbar.Events().AddBeforeNavigate(
            BeforeNavigateSlot::Referer,
            [this](const BeforeNavigateEvent& event) { OnBeforeNavigate(event); });
        toolbar.Menu().AddCommand(command::kReferer, [this] {
            ToolBarSettings& s = toolbar_.Settings();
            // The new value applies in this window even when writing it to the file fails.
            s.referer = !s.referer;
            if (!WriteReferer(toolbar_.SettingsFile(), s.referer)) {
                NoteFailure("cannot write the Referer setting");
            }
        });
        toolbar.Menu().AddPreparer(kMainMenu, [this](QMenu& main) {
            if (QAction* item = FindCommand(main, command::kReferer)) {
                item->setCheckable(true);
                item->setChecked(toolbar_.Settings().referer);
            }
        });
    }

  private:
    void OnBeforeNavigate(const BeforeNavigateEvent& event) {
        // Lets the navigation through and uses up running_, so the next one is examined again.
        // Clearing pending_ drops an older saved request: its timer then merely cleans up.
        if (toolbar_.Settings().referer || running_) {
            running_ = false;
            pending_ = false;
            return;
        }
        const std::string url = text::WideToAnsi(event.url);
        if (!IsPlainHttp(url)) {
            return;
        }
        url_ = event.url;
        target_ = event.targetFrame;
        postData_ = event.postData;
        headers_ = event.headers;
        event.Cancel();
        pending_ = true;
        timer_.start();
    }

    void Renavigate() {
        if (pending_) {
            pending_ = false;
            // Set before Navigate2, because the browser may report the new navigation while that
            // call is still running.
            running_ = true;
            if (browser::IWebBrowser2* browser = toolbar_.Browser()) {
                IgnoreFailure(browser->Stop(), "the navigation below replaces the page anyway");
                // Marks the navigation as the toolbar's own for the pop-up rules, since the target
                // may be a new window.
                toolbar_.SetUserClick(true);
                NoteIfFailed(
                    browser->Navigate2(com::Variant(url_), com::Variant(),
                                       target_.empty() ? com::Variant() : com::Variant(target_),
                                       postData_,
                                       headers_.empty() ? com::Variant() : com::Variant(headers_)),
                    "the browser did not go on to the page without its Referer");
            }
        }
        url_.clear();
        target_.clear();
        postData_ = com::Variant();
        headers_.clear();
        timer_.stop();
    }

    CKavoToolBar& toolbar_;
    QTimer timer_;
    std::u16string url_;
    std::u16string target_;
    com::Variant postData_;
    std::u16string headers_;
    bool pending_ = false;
    bool running_ = false;
};

}  // namespace

std::unique_ptr<ToolBarUnit> MakeRefererRule(CKavoToolBar& toolbar) {
    return std::make_unique<RefererRule>(toolbar);
}

}  // namespace kavo::tovel
