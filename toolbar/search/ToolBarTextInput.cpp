/*
 * Links the toolbar's combo box to the query dispatch and the search bar. Enter and drops post
 * KM_OPENTEXT with a mode only, and OpenText then reads the text from the box, so the box must
 * hold the text first. Both OpenText and the quick-search dialog end in Submit, which limits the
 * text and dispatches it with a freshly built target. Navigation events go the other way: words
 * found in a result page's address are written into the box and the bar, with nothing submitted.
 */
#include "toolbar/search/ToolBarTextInput.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include "interfaces/IUpdateChecker.h"
#include "platform/browser/Window.h"
#include "platform/com/Bstr.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/System.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/search/QuickSearchDialog.h"
#include "toolbar/search/ResultPageWords.h"
#include "toolbar/search/SearchBar.h"
#include "toolbar/search/ToolBarSearchBar.h"

namespace kavo::search {
namespace {

// What a drop offers as text: plain text, else the first link.
QString DroppedText(const QMimeData* mime) {
    // An empty result tells the drag and drop cases that there is nothing to take.
    if (mime == nullptr) {
        return {};
    }
    if (mime->hasText()) {
        return mime->text();
    }
    if (mime->hasUrls() && !mime->urls().isEmpty()) {
        return mime->urls().front().toString();
    }
    return {};
}

}  // namespace

// The toolbar is the Qt parent, so this object is destroyed with it. The bar is held by reference
// only and has to stay alive as long as this object uses it.
ToolBarTextInput::ToolBarTextInput(tovel::CKavoToolBar& toolbar, CSearchBar& bar,
                                   ShortcutSettings shortcuts)
    : QObject(&toolbar),
      toolbar_(toolbar),
      bar_(bar),
      keys_({toolbar.Combo(),
             [this](int mode) {
                 toolbar_.PostMessage(tovel::KM_OPENTEXT, static_cast<std::uintptr_t>(mode));
             },
             [this](const std::string& typed) { bar_.SetWords(typed); }}),
      shortcuts_(shortcuts) {
    // Of() finds the object by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("textInput"));
    if (QComboBox* combo = Combo()) {
        // The box is no list that completes what is typed: a typed text that merely equals an
        // entry must not become that entry.
        combo->setCompleter(nullptr);
        combo->setAcceptDrops(true);
        // The edit inside the combo box is a widget of its own with its own events, so the filter
        // and the drop setting go on both.
        combo->installEventFilter(this);
        if (QLineEdit* edit = combo->lineEdit()) {
            edit->setAcceptDrops(true);
            edit->installEventFilter(this);
        }
    }
}

ToolBarTextInput* ToolBarTextInput::Of(const tovel::CKavoToolBar& toolbar) {
    return toolbar.findChild<ToolBarTextInput*>(QStringLiteral("textInput"),
                                                Qt::FindDirectChildrenOnly);
}

QComboBox* ToolBarTextInput::Combo() const {
    return toolbar_.Combo();
}

// The callbacks are set only when a checker is connected at this moment. The target also carries a
// plain pointer to the bar, so it must not be used after the bar is gone.
QueryDispatchTarget ToolBarTextInput::Target() const {
    QueryDispatchTarget target = ToolBarQueryTarget(toolbar_);
    target.bar = &bar_;
    if (toolbar_.Checker() == nullptr) {
        return target;
    }
    // Each callback asks the toolbar for the checker again when it runs: the toolbar may be
    // destroyed or the checker disconnected after the target was built.
    QPointer<tovel::CKavoToolBar> owner = &toolbar_;
    target.itemOpenUrl = [owner](const std::string& text) -> std::optional<std::string> {
        IUpdateChecker* checker = owner ? owner->Checker() : nullptr;
        com::Bstr url;
        // Only S_OK counts as an answer; another success code gives nullopt, just as a failure or
        // a lost checker does.
        if (checker == nullptr ||
            checker->get_ItemOpenUrl(com::Bstr(text::AnsiToWide(text)), &url) != com::S_OK) {
            return std::nullopt;
        }
        return text::WideToAnsi(url.Value());
    };
    target.insertSearchHistory = [owner](const std::string& text) {
        if (IUpdateChecker* checker = owner ? owner->Checker() : nullptr) {
            tovel::NoteIfFailed(checker->InsertSearchHistory(com::Bstr(text::AnsiToWide(text))),
                                "the update checker did not keep the searched text");
        }
    };
    return target;
}

void ToolBarTextInput::Submit(std::string text, int mode) {
    // The limit of 1999 counts bytes of the converted text, not characters, and covers the box and
    // the quick-search dialog alike.
    DispatchQuery(LimitQueryText(std::move(text), kMaxSubmittedBytes), mode, Target());
}

void ToolBarTextInput::OpenText(int mode) {
    if (QComboBox* combo = Combo()) {
        // The text is read now, not when the message was posted, so an edit made in between is
        // what gets submitted.
        Submit(text::QStringToAnsi(combo->currentText()), mode);
    }
}

bool ToolBarTextInput::TranslateKey(const browser::MSG& msg) {
    return keys_.Translate(msg);
}

void ToolBarTextInput::OpenQuickSearch() {
    // Nullopt means the dialog gave no input; the box then keeps its text and nothing is
    // submitted.
    const std::optional<search::QuickSearch> input = RunQuickSearchDialog(&toolbar_);
    if (!input) {
        return;
    }
    if (QComboBox* combo = Combo()) {
        combo->setEditText(text::AnsiToQString(input->text));
    }
    Submit(input->text, input->mode);
}

void ToolBarTextInput::ContentKey(std::uint32_t message, std::uint32_t key) {
    // The report carries only the message and the key, so the modifiers are asked from the system
    // at this moment.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const std::uint32_t now = ui::TickCount();
    // Whatever is not KM_CONTENT_KEYUP is taken as a key press. Both calls get the same kind of
    // tick count, so the shortcut state can compare times between them.
    const ShortcutAction action = message == tovel::KM_CONTENT_KEYUP
                                      ? shortcuts_.KeyUp(key, ctrl, now)
                                      : shortcuts_.KeyDown(key, ctrl, shift, now);
    switch (action) {
        case ShortcutAction::None:
            break;
        case ShortcutAction::QuickSearch:
            // After the key report has been handled: the dialog runs a loop of its own.
            QMetaObject::invokeMethod(
                this, [this] { OpenQuickSearch(); }, Qt::QueuedConnection);
            break;
        case ShortcutAction::FocusCombo:
            if (QComboBox* combo = Combo()) {
                combo->setFocus(Qt::ShortcutFocusReason);
            }
            break;
        case ShortcutAction::FindNext:
            bar_.HandleCommand(kFindNextCommand);
            break;
        case ShortcutAction::FindPrevious:
            bar_.HandleCommand(kFindPreviousCommand);
            break;
        case ShortcutAction::NextWord:
            bar_.NextWord();
            break;
        case ShortcutAction::ToggleHighlight:
            bar_.ToggleHighlight();
            break;
        case ShortcutAction::ParentAddress:
            bar_.HandleCommand(kParentAddressCommand);
            break;
    }
}

void ToolBarTextInput::NavigateComplete(const std::u16string& url) {
    const std::optional<std::string> words = ResultPageWords(text::WideToAnsi(url));
    // A page without result words leaves the box alone, so text the user is typing survives an
    // ordinary navigation.
    if (!words) {
        return;
    }
    if (QComboBox* combo = Combo()) {
        combo->setEditText(text::AnsiToQString(*words));
    }
    bar_.SetWords(*words);
}

void ToolBarTextInput::BeforeNavigate(const std::u16string& url, const com::Variant& postData) {
    bar_.ExamineNavigation(url, postData);
    // The page's documents are about to go; its marks go with them.
    bar_.ResetPage();
}

// Serves both the combo box and its edit. Returning true ends the event here, so the widget's own
// handling does not run; other events pass through.
bool ToolBarTextInput::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Enter is the toolbar's (the band takes it before the box): the box itself never
            // turns it into the entry whose text it happens to hold.
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Return is the main key and Key_Enter the one on the number pad. The release is
            // swallowed as well as the press.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
        case QEvent::ContextMenu:
            // A right click on the box (or its edit) opens its history list.
            if (QComboBox* combo = Combo()) {
                toolbar_.HandleMessage(tovel::WM_CONTEXTMENU,
                                       static_cast<std::uintptr_t>(browser::HandleOf(combo)), 0);
            }
            // Handled even without a combo box, so the edit's standard context menu does not open.
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!DroppedText(drag->mimeData()).isEmpty()) {
                // Copy is forced because after a move the source could remove the dragged text
                // from its own document.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString text = DroppedText(drop->mimeData());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (!text.isEmpty()) {
                if (QComboBox* combo = Combo()) {
                    // The text must be in the box before the message is posted, since the message
                    // carries only the mode.
                    combo->setEditText(text);
                }
                // Shift is read at the moment of the drop: held, the query opens in a new window.
                const bool shift =
                    (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
                toolbar_.PostMessage(tovel::KM_OPENTEXT,
                                     shift ? kQueryInNewWindow : kQueryInWindow);
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace kavo::search
