/*
 * Decides whether a page may open a new window and keeps the state behind that decision. Each
 * completed document gets a sink that reports mouse presses, which feed the page's user-click
 * flag; a new-window request then runs through an ordered list of rules, and the first that fits
 * wins. The page flags are shared with the toolbar and are spent by the decision, so one click
 * does not excuse later windows. Menu commands switch the rules on or off and extend the allow
 * lists, while navigation and closing drop the document connections.
 */
#include "toolbar/pagetools/PopupSuppression.h"

#include <QAction>
#include <QMenu>

#include "platform/text/AnsiText.h"
#include "toolbar/pagetools/DocEventSink.h"

namespace kavo::pagetools {

namespace {

QAction* ActionOf(const QMenu& menu, std::uint32_t command) {
    for (QAction* action : menu.findChildren<QAction*>()) {
        // An action without data would read as 0, so validity is tested first. The search also
        // reaches actions in nested menus, and the first match wins.
        if (action->data().isValid() && action->data().toUInt() == command) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

PopupSuppression::PopupSuppression(PopupHost& host, tovel::PageState& page, bool on,
                                   DocEventSink::PressStart press, com::ModuleCount& module)
    : host_(host), page_(page), on_(on), press_(std::move(press)), module_(module) {}

PopupSuppression::~PopupSuppression() = default;

void PopupSuppression::OnTopLevelNavigation() {
    // Skipped while suppression is off, because a reset would make the indicator show it as on.
    if (on_) {
        host_.SetIndicator(PopupIndicator::Reset);
    }
}

void PopupSuppression::OnDocumentComplete(com::IDispatch* frame) {
    if (frame == nullptr) {
        return;
    }
    const com::ComPtr<DocEventSink> sink = DocEventSink::Create(press_, module_);
    connections_.Attach(frame, static_cast<com::IDispatch*>(sink.Get()));  // it keeps the record
}

void PopupSuppression::OnDownloadComplete(bool bandVisible) {
    if (bandVisible) {
        // Zero means that no temporary switch-off is pending, so a finished download ends one even
        // before its time is up.
        page_.temporaryOffStamp = 0;
    }
}

// Besides answering, this records the matching list in lastRule_, which Decide then returns. On
// false lastRule_ is left as it was.
bool PopupSuppression::Allowed(const std::string& location) {
    // A checker that cannot answer allows nothing by itself; the temporary list still may.
    if (host_.IsAllowUrl(location).value_or(false)) {
        lastRule_ = NewWindowRule::AllowList;
        return true;
    }
    if (host_.IsTemporaryAllowUrl(location)) {
        lastRule_ = NewWindowRule::TemporaryAllow;
        return true;
    }
    return false;
}

NewWindowRule PopupSuppression::Decide() {
    if (!on_) {
        return NewWindowRule::SuppressionOff;
    }
    if (page_.userClick || page_.scriptNavigation) {
        return NewWindowRule::UserAction;
    }
    if (host_.RunningScripts() > 0) {
        return NewWindowRule::ScriptRunning;
    }
    const std::uint32_t stamp = page_.temporaryOffStamp;
    // The unsigned difference stays right when the tick counter wraps: from stamp 0xFFFFFFF0 to
    // tick 0x10 it gives 32, which is below 200.
    if (stamp != 0 && static_cast<std::uint32_t>(host_.TickCount() - stamp) < kTemporaryOffMs) {
        // Clearing the stamp makes the switch-off good for one window; a second request inside the
        // 200 ms goes on to the later rules.
        page_.temporaryOffStamp = 0;
        return NewWindowRule::TemporaryOff;
    }
    const std::string location = host_.LocationUrl();
    if (location.empty()) {
        return NewWindowRule::NoLocation;
    }
    if (Allowed(location)) {
        return lastRule_;
    }
    return NewWindowRule::Suppressed;
}

bool PopupSuppression::OnNewWindow() {
    lastRule_ = Decide();
    switch (lastRule_) {
        case NewWindowRule::SuppressionOff:
        case NewWindowRule::UserAction:
        case NewWindowRule::ScriptRunning:
            page_.userClick = false;
            page_.scriptNavigation = false;
            return false;
        case NewWindowRule::Suppressed:
            host_.SetIndicator(PopupIndicator::AddOne);
            page_.userClick = false;
            page_.scriptNavigation = false;
            return true;
        // These rules are reached only after Decide found both page flags false, so there is
        // nothing to clear.
        default:
            return false;
    }
}

void PopupSuppression::OnQuit() {
    if (on_) {
        const std::string location = host_.LocationUrl();
        // Only the two lists count here, not clicks, running scripts or a temporary switch-off.
        // Allowed may change lastRule_, so after closing it need not describe the last new window.
        if (!location.empty() && !Allowed(location)) {
            // The closing page must not open a window from its unload handlers.
            connections_.ClearUnloadHandlers();
        }
    }
    // Comes last, since the handlers are cleared through the connections that this drops.
    connections_.DetachAll();
}

bool PopupSuppression::HandleCommand(std::uint32_t command) {
    switch (command) {
        case kCommandPopupSuppression:
            on_ = !on_;
            if (on_) {
                // The list is read again only when switching on, so changes made to it while
                // suppression was off take effect now.
                host_.ReloadAllowList();
                host_.SetIndicator(PopupIndicator::Reset);
            } else {
                host_.SetIndicator(PopupIndicator::Off);
            }
            host_.SaveSuppression(on_);
            return true;
        case kCommandTemporaryAllow: {
            const std::string url = host_.LocationUrl();
            if (!url.empty()) {
                host_.RefreshBrowser();
                host_.AddTemporaryAllowUrl(url);
                host_.ShowMessage(url + text::WideToAnsi(u"\nを一時許可URLとして登録しました。IEの"
                                                         u"プロセスが消えるまで効果は持続します。"),
                                  text::WideToAnsi(u"一時許可URLを追加しました"));
            }
            return true;
        }
        case kCommandPermanentAllow: {
            const std::string url = host_.LocationUrl();
            // When the address cannot be added, the page is not refreshed and no message appears,
            // but the command still counts as handled.
            if (!url.empty() && host_.AddAllowUrl(url)) {
                host_.RefreshBrowser();
                host_.ShowMessage(url + text::WideToAnsi(u"\nをAllowUrl.txtに追加しました。今後、"
                                                         u"このURLではPopupを抑制しません。"),
                                  text::WideToAnsi(u"許可URLを追加しました"));
            }
            return true;
        }
        default:
            return false;
    }
}

void PopupSuppression::PrepareMenu(QMenu& menu) const {
    if (QAction* use = ActionOf(menu, kCommandPopupSuppression)) {
        use->setCheckable(true);
        use->setChecked(on_);
    }
    if (QAction* allow = ActionOf(menu, kCommandTemporaryAllow)) {
        allow->setEnabled(on_);
    }
}

}  // namespace kavo::pagetools
