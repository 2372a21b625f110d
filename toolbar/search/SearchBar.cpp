/*
 * Drives the search toolbar: its buttons, the current engine, the word list and the navigation
 * that a search causes. Button clicks and menu choices meet in HandleCommand, which sorts them by
 * command number; Search picks the engine, publishes the words and then either runs a script or
 * navigates the browser. Each bar works on its own copies of engine and words, while a
 * process-wide state under a mutex hands the latest ones to bars created later. That mutex is not
 * recursive, so it is released before calling methods that lock it or call back.
 */
#include "toolbar/search/SearchBar.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <QToolButton>
#include <atomic>
#include <mutex>
#include "resources/icons/Icons.h"

#include "platform/browser/Window.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/com/SafeArray.h"
#include "platform/text/AnsiText.h"
#include "platform/text/AsciiText.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/Services.h"
#include "toolbar/search/EngineAnalysisDialog.h"
#include "toolbar/search/SearchEngineList.h"
#include "toolbar/search/SearchEngineMenu.h"
#include "toolbar/search/SearchQuery.h"

namespace kavo::search {
namespace {

constexpr int kBarHeight = 22;

// Images of the buttons, by index: 0 highlight, 1 find next, 2 find previous, 3 up, 4 engine,
// 5 counter on, 6 counter off.
QIcon ButtonImage(int index) {
    static const QStringView kNames[] = {u"search-highlight", u"search-next",   u"search-previous",
                                         u"search-parent",    u"search-engine", u"popup-on",
                                         u"popup-off"};
    // An index outside 0 to 6 falls back to the engine picture; ButtonTip does the same, so
    // picture and tip stay matched as long as both tables keep one order.
    return icons::Icon(kNames[index >= 0 && index < 7 ? index : 4]);
}

// What each button does, by image index, for its tool tip.
QString ButtonTip(int index) {
    static const char16_t* const kTips[] = {
        u"検索語を強調表示",       u"次の検索語へ",
        u"前の検索語へ",           u"上の階層のアドレスへ",
        u"検索エンジン (▼で選択)", u"ポップアップ抑止: 抑止したウィンドウの数",
        u"ポップアップ抑止: オフ"};
    return QString::fromUtf16(kTips[index >= 0 && index < 7 ? index : 4]);
}

// Removes quotes at both ends only; one inside the piece stays. A piece made of nothing but quotes
// becomes empty.
std::string StripQuotes(std::string_view piece) {
    while (!piece.empty() && piece.front() == '"') {
        piece.remove_prefix(1);
    }
    while (!piece.empty() && piece.back() == '"') {
        piece.remove_suffix(1);
    }
    return std::string(piece);
}

// What all bars of the process share: the last selected engine and the latest words, under one
// lock; the count of live bars.
struct SharedSearchState {
    std::mutex mutex;
    SearchEngineRef lastEngine;
    std::vector<std::string> words;
    // Atomic because the constructor raises it without holding the mutex.
    std::atomic<int> liveBars{0};
};

SharedSearchState& Shared() {
    static SharedSearchState state;
    return state;
}

}  // namespace

// Splits at ASCII spaces and at the CP932 full-width space, bytes 0x81 0x40. Quotes do not group
// words: "red car" in quotes gives the two words red and car, because each piece is stripped on
// its own.
std::vector<std::string> SplitSearchWords(std::string_view text) {
    std::vector<std::string> words;
    std::string piece;
    const auto flush = [&] {
        std::string word = StripQuotes(piece);
        // Drops the empty pieces that come from repeated or outer spaces and from bare quotes.
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == ' ') {
            flush();
        } else if (byte == 0x81 && i + 1 < text.size() && text[i + 1] == '\x40') {
            flush();
            // Skips the trail byte 0x40, which would otherwise start the next word as "@".
            ++i;
        } else {
            piece += text[i];
            // A lead byte keeps its trail byte, so that a trail 0x81 never starts a space.
            if (text::IsLeadByte(byte) && i + 1 < text.size()) {
                piece += text[++i];
            }
        }
    }
    flush();
    return words;
}

// Returns a copy made under the lock, so the caller may keep it while other bars change the words.
std::vector<std::string> ProcessSearchWords() {
    std::lock_guard lock(Shared().mutex);
    return Shared().words;
}

// Takes over the process's engine and words, or loads the engine file when no engine is shared
// yet. The buttons must exist before SelectEngine and ShowWords run, since both look them up and
// use them without a null check.
CSearchBar::CSearchBar(QWidget* parent, SearchBarOptions options)
    : QWidget(parent), options_(std::move(options)), pageWords_(options_.batchPageCalls) {
    browser::SetWindowClass(this, QString::fromLatin1(kSearchBarWindowClass));
    setAutoFillBackground(false);

    SharedSearchState& shared = Shared();
    bool haveEngine = false;
    {
        std::lock_guard lock(shared.mutex);
        haveEngine = static_cast<bool>(shared.lastEngine);
    }
    if (!haveEngine) {
        // Read outside the lock: a load error shows a message box.
        SearchEngineFile file(options_.engineFile, Messages());
        const SearchEngineTreeRef tree = file.Load();
        std::lock_guard lock(shared.mutex);
        // A separator, column break or group leading the file is no engine to start with.
        if (tree && !shared.lastEngine) {
            // The shared engine was tested again under this second lock, because another bar may
            // have set one while the file was being read; that choice is kept.
            shared.lastEngine = FirstEngine(*tree);
        }
    }
    {
        std::lock_guard lock(shared.mutex);
        engine_ = shared.lastEngine;
        words_ = shared.words;
    }

    QToolButton* engineButton = AddButton(kEngineButtonCommand, 4);
    // The engine button acts on press, to open its menu at once. The loop below therefore leaves
    // it out, or one click would be handled twice.
    connect(engineButton, &QToolButton::pressed, this, [this] { OpenEngineMenu(); });
    AddButton(kPopupCounterCommand, 5);
    AddButton(kParentAddressCommand, 3);
    AddButton(kHighlightCommand, 0)->setCheckable(true);
    AddButton(kFindNextCommand, 1);
    AddButton(kFindPreviousCommand, 2);
    for (QToolButton* button : buttons_) {
        const int command = button->property("kavoCommand").toInt();
        if (command != kEngineButtonCommand) {
            connect(button, &QToolButton::clicked, this,
                    [this, command] { HandleCommand(command); });
        }
    }
    SetUpWordButtons();
    Button(kPopupCounterCommand)->setText(QStringLiteral("0"));
    SelectEngine(engine_);
    ShowWords();
    ++shared.liveBars;
}

// The last bar to go drops the shared engine, so the next bar reads the engine file again. The
// shared words are kept.
CSearchBar::~CSearchBar() {
    SharedSearchState& shared = Shared();
    std::lock_guard lock(shared.mutex);
    if (--shared.liveBars == 0) {
        shared.lastEngine = nullptr;
    }
}

ui::MessageBoxService& CSearchBar::Messages() const {
    return options_.messages != nullptr ? *options_.messages : ui::GetMessageBoxService();
}

QToolButton* CSearchBar::AddButton(int command, int image) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("searchBarButton%1").arg(command));
    button->setProperty("kavoCommand", command);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setIcon(ButtonImage(image));
    button->setToolTip(ButtonTip(image));
    button->setProperty("kavoTip", ButtonTip(image));
    buttons_.push_back(button);
    return button;
}

// Finds a button by its command property and gives null for an unknown command. Callers here use
// the result directly, so they may pass only commands the constructor has added.
QToolButton* CSearchBar::Button(int command) const {
    for (QToolButton* button : buttons_) {
        if (button->property("kavoCommand").toInt() == command) {
            return button;
        }
    }
    return nullptr;
}

int CSearchBar::TotalWidth() const {
    int width = 0;
    for (const QToolButton* button : buttons_) {
        width += button->sizeHint().width();
    }
    return width;
}

// Places the buttons from left to right at their preferred widths. It must run after a change of
// caption, since the width follows the text; widthChanged is called last, when the new size is in
// place.
void CSearchBar::Relayout() {
    int x = 0;
    for (QToolButton* button : buttons_) {
        const int width = button->sizeHint().width();
        button->setGeometry(x, 0, width, kBarHeight);
        x += width;
    }
    resize(x, kBarHeight);
    if (options_.widthChanged) {
        options_.widthChanged();
    }
}

void CSearchBar::SetBrowser(browser::IWebBrowser2* browser) {
    browser_ = browser;
}

// A null engine affects this bar alone: the caption says that there is none, and the shared engine
// remains for later bars.
void CSearchBar::SelectEngine(SearchEngineRef engine) {
    if (engine) {
        std::lock_guard lock(Shared().mutex);
        Shared().lastEngine = engine;
    }
    engine_ = std::move(engine);
    Button(kEngineButtonCommand)
        ->setText(engine_ ? text::AnsiToQString(engine_->name) : QStringLiteral("エンジン無し"));
    Relayout();
}

// Any mode but kPopupCounterOff also switches the display on. Off hides the number without
// clearing it: after a count of 3, Off shows no text and a following Add shows 4.
void CSearchBar::SetPopupCounter(int mode) {
    popupCounterOn_ = mode != kPopupCounterOff;
    if (mode == kPopupCounterAdd) {
        ++popupCount_;
    } else if (mode == kPopupCounterReset) {
        popupCount_ = 0;
    }
    QToolButton* button = Button(kPopupCounterCommand);
    button->setIcon(ButtonImage(popupCounterOn_ ? 5 : 6));
    button->setToolTip(ButtonTip(popupCounterOn_ ? 5 : 6));
    button->setText(popupCounterOn_ ? QString::number(popupCount_) : QString());
    Relayout();
}

void CSearchBar::SetWords(std::string_view text) {
    const std::vector<std::string> words = SplitSearchWords(text);
    {
        // The lock covers only the shared copy; ShowWords ends in the widthChanged callback, which
        // could call ProcessSearchWords and would then block on a mutex still held.
        std::lock_guard lock(Shared().mutex);
        Shared().words = words;
    }
    words_ = words;
    ShowWords();
}

void CSearchBar::ClearWords() {
    {
        std::lock_guard lock(Shared().mutex);
        Shared().words.clear();
    }
    words_.clear();
    ShowWords();
}

void CSearchBar::NextWord() {
    if (!words_.empty()) {
        // Wraps around: with three words, index 2 is followed by 0. The emptiness test above also
        // prevents a modulo by zero.
        SelectWord((wordIndex_ + 1) % words_.size(), true);
    }
}

// The word buttons follow the word list; highlighting starts afresh with every new list.
void CSearchBar::ShowWords() {
    HighlightOff();
    wordIndex_ = 0;
    const bool any = !words_.empty();
    for (const int command : {kHighlightCommand, kFindNextCommand, kFindPreviousCommand}) {
        Button(command)->setEnabled(any);
    }
    Button(kHighlightCommand)->setChecked(false);
    // The find-next button carries the first word as its caption, matching the word index reset
    // above.
    Button(kFindNextCommand)->setText(any ? text::AnsiToQString(words_.front()) : QString());
    ShowWordTips();
    Relayout();
}

void CSearchBar::RunScriptCommand(const std::string& command, bool newWindow) {
    if (options_.runScript) {
        options_.runScript(command, browser_.Get(), newWindow);
    }
}

// Runs a search with the current engine, or with the one a shortcut key in the text selects;
// without a browser or an engine it does nothing. An engine chosen by key stays selected
// afterwards.
void CSearchBar::Search(std::string text, bool newWindow) {
    if (!browser_ || !engine_) {
        return;
    }
    // Trimmed first, so leading blanks do not hide a shortcut key.
    text = std::string(kavo::text::TrimAscii(text, kavo::text::kAsciiWhiteSpace));
    if (const std::optional<char> key = ShortcutKeyOf(text)) {
        SearchEngineFile file(options_.engineFile, Messages());
        SearchEngineRef keyed = file.FindByKey(*key);
        if (keyed && !keyed->name.empty()) {
            SelectEngine(std::move(keyed));
            // The two leading bytes go only once an engine was found for the key. Otherwise the
            // text is searched unchanged with the current engine.
            text.erase(0, 2);
        }
    }
    // Comes after the key is removed, so that the key does not turn into a word button.
    SetWords(text);
    // A copy, so the request stays consistent even if a callback below selects another engine.
    const SEARCHENGINE engine = *engine_;
    if (!IsWebEngineAddress(engine.href)) {
        // For such an engine the href is itself the command and the text its argument: href "find"
        // with text "a b" runs "find a b".
        RunScriptCommand(engine.href + " " + text, newWindow);
        return;
    }
    const SearchRequest request = BuildSearchRequest(engine, text);
    IgnoreFailure(browser_->Stop(), "the search's navigation replaces the page anyway");
    // An empty variant means the argument is not given, so the page opens in the current window;
    // body and headers are likewise left empty unless the engine posts.
    const com::Variant target = newWindow ? com::Variant(u"_BLANK") : com::Variant();
    const com::Variant body =
        request.post ? com::Variant(com::SafeArray::FromBytes(request.body)) : com::Variant();
    const com::Variant headers =
        request.post ? com::Variant(text::AnsiToWide(request.headers)) : com::Variant();
    IgnoreFailure(browser_->Navigate2(com::Variant(text::AnsiToWide(request.address)),
                                      com::Variant(), target, body, headers),
                  "a refused navigation is not reported");
}

void CSearchBar::OpenEngineMenu() {
    // Numbering restarts for each opening, because HandleCommand finds the engine by subtracting
    // this first command from the chosen one.
    menuCommand_ = kEngineMenuFirstCommand;
    SearchEngineFile file(options_.engineFile, Messages());
    const SearchEngineTreeRef tree = file.Load();
    if (!tree) {
        return;
    }
    menuEntries_.clear();
    QMenu menu(this);
    FillEngineMenu(menu, *tree, menuCommand_, menuEntries_);  // the submenus go with `menu`
    menu.addSeparator();
    menu.addAction(QStringLiteral("検索エンジンの解析"))->setData(kAnalysisCommand);
    QToolButton* button = Button(kEngineButtonCommand);
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    QAction* chosen = options_.runMenu ? options_.runMenu(menu, at) : menu.exec(at);
    // The menu takes the mouse release that would normally raise the button, so it is raised by
    // hand.
    button->setDown(false);
    // The submenus are children of `menu` and go with it.
    if (chosen != nullptr && chosen->data().isValid()) {
        // Must run before menuEntries_ is cleared, since the chosen number is an index into it. A
        // menu closed without a choice gives null and changes nothing.
        HandleCommand(chosen->data().toInt());
    }
    menuEntries_.clear();
}

// Returns true when the command belongs to this bar, even if its index no longer fits the list;
// false leaves it to the caller. Number ranges of the three menus are tested first, then the fixed
// commands.
bool CSearchBar::HandleCommand(int command) {
    if (command >= kEngineMenuFirstCommand && command < kEngineMenuCommandEnd) {
        const auto index = static_cast<std::size_t>(command - kEngineMenuFirstCommand);
        if (index < menuEntries_.size()) {
            SelectEngine(menuEntries_[index]);
        }
        return true;
    }
    if (command >= kWordMenuFirstCommand && command < kWordMenuCommandEnd) {
        const auto index = static_cast<std::size_t>(command - kWordMenuFirstCommand);
        if (index < words_.size()) {
            // The direction depends on the button whose menu was opened: only the find-previous
            // button passes false.
            SelectWord(index, wordMenuFrom_ != kFindPreviousCommand);
        }
        return true;
    }
    if (command >= kParentMenuFirstCommand && command < kParentMenuCommandEnd) {
        const auto index = static_cast<std::size_t>(command - kParentMenuFirstCommand);
        if (index < parentList_.size()) {
            NavigateTo(parentList_[index]);
        }
        // The list serves one choice only, so it is emptied even when the index did not fit.
        parentList_.clear();
        return true;
    }
    switch (command) {
        case kEngineButtonCommand:
        case kPopupCounterCommand:
            return true;
        case kAnalysisCommand:
            Messages().Show(
                this,
                text::WideToAnsi(u"検索エンジンに渡されるコマンドの解析を開始します。\n"
                                 u"「検索解析」というキーワードで検索を実行してください。"),
                text::WideToAnsi(u"検索エンジンの解析"), ui::MB_OK | ui::MB_ICONINFORMATION);
            // Armed only after the message is closed, so the user has read which keyword to search
            // for before navigations are examined.
            analysis_.Arm();
            return true;
        case kFindNextCommand:
        case kFindPreviousCommand:
            FindWord(command == kFindNextCommand);
            return true;
        case kHighlightCommand:
            Highlight();
            return true;
        case kParentAddressCommand:
            BuildParentList();
            if (!parentList_.empty()) {
                // A plain click goes to the first entry of the freshly built list.
                NavigateTo(parentList_.front());
            }
            parentList_.clear();
            return true;
        default:
            return false;
    }
}

// Passes a navigation to the analysis, which ignores it unless armed. Both final outcomes are
// queued to the event loop, and since this bar is the context object, Qt discards the queued call
// if the bar is destroyed first.
void CSearchBar::ExamineNavigation(std::u16string_view url, const com::Variant& postData) {
    AnalysedEngine engine;
    switch (analysis_.Examine(text::WideToAnsi(url), postData, &engine)) {
        case EngineAnalysis::Outcome::NotArmed:
        case EngineAnalysis::Outcome::StillArmed:
            return;
        case EngineAnalysis::Outcome::Found:
            // Shown once the browser event has returned: the navigation goes on meanwhile.
            QMetaObject::invokeMethod(
                this,
                [this, engine] {
                    // The lambda holds its own copy of the engine, because the local one is gone
                    // by the time it runs.
                    if (options_.showAnalysis) {
                        options_.showAnalysis(engine);
                    } else {
                        RunEngineAnalysisDialog(this, engine, options_.engineFile, Messages());
                    }
                },
                Qt::QueuedConnection);
            return;
        case EngineAnalysis::Outcome::NotFound:
            QMetaObject::invokeMethod(
                this,
                [this] {
                    Messages().Show(
                        this,
                        text::WideToAnsi(
                            u"サーバーに送られるデータ(URL/POSTデータ）から「検索解析」の\n"
                            u"文字列を見つけだすことができませんでした。"),
                        text::WideToAnsi(u"検索エンジンの解析失敗"), ui::MB_OK | ui::MB_ICONERROR);
                },
                Qt::QueuedConnection);
            return;
    }
}

}  // namespace kavo::search
