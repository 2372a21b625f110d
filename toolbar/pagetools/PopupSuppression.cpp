#include "toolbar/pagetools/PopupSuppression.h"

#include <QAction>
#include <QMenu>

#include "platform/text/AnsiText.h"
#include "toolbar/pagetools/DocEventSink.h"
#include "toolbar/pagetools/TemporaryAllowList.h"

namespace kavo::pagetools {

namespace {

bool IsScriptAddress(const std::u16string& url) {
    constexpr std::u16string_view kScheme = u"javascript:";
    if (url.size() < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != kScheme[i]) {
            return false;
        }
    }
    return true;
}

QAction* ActionOf(const QMenu& menu, std::uint32_t command) {
    for (QAction* action : menu.findChildren<QAction*>()) {
        if (action->data().isValid() && action->data().toUInt() == command) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

PopupSuppression::PopupSuppression(PopupHost& host, bool on, com::ModuleCount& module)
    : host_(host), on_(on), module_(module) {}

PopupSuppression::~PopupSuppression() = default;

void PopupSuppression::ShowInitialIndicator() {
    host_.SetIndicator(on_ ? PopupIndicator::Reset : PopupIndicator::Off);
}

void PopupSuppression::OnBeforeNavigate(bool topLevel, const std::u16string& url) {
    flags_->userClick = false;
    if (IsScriptAddress(url)) {
        flags_->userClick = true;
        flags_->scriptNavigation = true;
    } else {
        connections_.DetachAll();
    }
    if (topLevel && on_) {
        host_.SetIndicator(PopupIndicator::Reset);
    }
}

void PopupSuppression::OnNavigateComplete() {
    flags_->userClick = false;
    flags_->scriptNavigation = false;
}

void PopupSuppression::OnDocumentComplete(bool topLevel, com::IDispatch* frame,
                                          const std::u16string& url) {
    flags_->userClick = false;
    flags_->scriptNavigation = false;
    if (url.starts_with(u"http") && frame != nullptr) {
        // The sink may outlive this toolbar in a document that was not reached at detaching.
        const std::weak_ptr<PopupFlags> flags = flags_;
        const com::ComPtr<DocEventSink> sink = DocEventSink::Create(
            [flags](bool on) {
                if (const std::shared_ptr<PopupFlags> f = flags.lock()) {
                    f->userClick = on;
                }
            },
            module_);
        (void)connections_.Attach(frame, static_cast<com::IDispatch*>(sink.Get()));
    }
    if (topLevel) {
        flags_->temporaryOffStamp = 0;
    }
}

void PopupSuppression::OnDownloadComplete(bool bandVisible) {
    if (bandVisible) {
        flags_->temporaryOffStamp = 0;
    }
}

bool PopupSuppression::Allowed(const std::string& location) {
    // A checker that cannot answer allows nothing by itself; the temporary list still may.
    if (host_.IsAllowUrl(location).value_or(false)) {
        lastRule_ = NewWindowRule::AllowList;
        return true;
    }
    if (IsTemporaryAllowUrl(location)) {
        lastRule_ = NewWindowRule::TemporaryAllow;
        return true;
    }
    return false;
}

NewWindowRule PopupSuppression::Decide() {
    if (!on_) {
        return NewWindowRule::SuppressionOff;
    }
    if (flags_->userClick || flags_->scriptNavigation) {
        return NewWindowRule::UserAction;
    }
    if (host_.RunningScripts() > 0) {
        return NewWindowRule::ScriptRunning;
    }
    const std::uint32_t stamp = flags_->temporaryOffStamp;
    if (stamp != 0 && static_cast<std::uint32_t>(host_.TickCount() - stamp) < kTemporaryOffMs) {
        flags_->temporaryOffStamp = 0;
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
            flags_->userClick = false;
            flags_->scriptNavigation = false;
            return false;
        case NewWindowRule::Suppressed:
            host_.SetIndicator(PopupIndicator::AddOne);
            flags_->userClick = false;
            flags_->scriptNavigation = false;
            return true;
        default:
            return false;
    }
}

void PopupSuppression::OnQuit() {
    if (on_) {
        const std::string location = host_.LocationUrl();
        if (!location.empty() && !Allowed(location)) {
            // The closing page must not open a window from its unload handlers.
            connections_.ClearUnloadHandlers();
        }
    }
    connections_.DetachAll();
}

void PopupSuppression::OnRightButtonDown() {
    flags_->userClick = false;
    flags_->scriptNavigation = false;
}

void PopupSuppression::OnTemporaryOff(std::uintptr_t tickCount) {
    flags_->temporaryOffStamp = static_cast<std::uint32_t>(tickCount);
}

bool PopupSuppression::HandleCommand(std::uint32_t command) {
    switch (command) {
        case kCommandPopupSuppression:
            on_ = !on_;
            if (on_) {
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
                AddTemporaryAllowUrl(url);
                host_.ShowMessage(url + text::WideToAnsi(u"\nを一時許可URLとして登録しました。IEの"
                                                         u"プロセスが消えるまで効果は持続します。"),
                                  text::WideToAnsi(u"一時許可URLを追加しました"));
            }
            return true;
        }
        case kCommandPermanentAllow: {
            const std::string url = host_.LocationUrl();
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
