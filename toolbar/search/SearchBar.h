#pragma once

// CSearchBar: the small toolbar beside the combo box ("KavoSearhBar"): the current engine with
// its menu, the popup counter, and the word buttons. Its searches go to the window's browser.

#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComPtr.h"
#include "toolbar/search/EngineAnalysis.h"
#include "toolbar/search/PageWords.h"
#include "toolbar/search/SearchEngine.h"

class QAction;
class QMenu;
class QToolButton;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::search {

inline constexpr const char* kSearchBarWindowClass = "KavoSearhBar";

// Command numbers of the bar's buttons and menus.
inline constexpr int kFindNextCommand = 2000;
inline constexpr int kFindPreviousCommand = 2001;
inline constexpr int kHighlightCommand = 2002;
inline constexpr int kParentAddressCommand = 2003;
inline constexpr int kEngineButtonCommand = 2004;
inline constexpr int kPopupCounterCommand = 10000;
inline constexpr int kAnalysisCommand = 8000;
// The word menu: word i is kWordMenuFirstCommand + i.
inline constexpr int kWordMenuFirstCommand = 2005;
inline constexpr int kWordMenuCommandEnd = 3000;
// The parent address menu: entry i is kParentMenuFirstCommand + i.
inline constexpr int kParentMenuFirstCommand = 8001;
inline constexpr int kParentMenuCommandEnd = 10000;

// The popup counter's modes.
inline constexpr int kPopupCounterOff = 0;
inline constexpr int kPopupCounterAdd = 1;
inline constexpr int kPopupCounterReset = 2;

// The words of a query: split at single-byte and full-width (0x81 0x40) spaces, empty pieces
// dropped, double quotes stripped from both ends of each piece. CP932.
std::vector<std::string> SplitSearchWords(std::string_view text);

// The words of the latest query made in any window of the process.
std::vector<std::string> ProcessSearchWords();

struct SearchBarOptions {
    // "SearchEngine.xml" to read; read afresh whenever the bar needs the list.
    std::filesystem::path engineFile;
    // Where load errors are shown; null: the process's message box service.
    ui::MessageBoxService* messages = nullptr;
    // The script runner: a command (script name, a space, its argument) for the browser. Unset:
    // script commands are dropped.
    std::function<void(const std::string& command, browser::IWebBrowser2* browser, bool newWindow)>
        runScript;
    // Shows a menu at a global position and answers the chosen action; unset: QMenu::exec.
    std::function<QAction*(QMenu& menu, const QPoint& at)> runMenu;
    // Called after the bar's width changed, for the band to lay itself out again.
    std::function<void()> widthChanged;
    // Shows what an engine analysis found; unset: the modal result dialog over the active window.
    std::function<void(const AnalysedEngine& engine)> showAnalysis;
    // False: the page's words are found and marked step by step, without the document's batch
    // calls.
    bool batchPageCalls = true;
};

class CSearchBar final : public QWidget {
    Q_OBJECT

  public:
    CSearchBar(QWidget* parent, SearchBarOptions options);
    ~CSearchBar() override;

    void SetBrowser(browser::IWebBrowser2* browser);
    browser::IWebBrowser2* Browser() const { return browser_.Get(); }

    // Sends `text` (CP932) to the current engine; "k words" with a known key k picks that
    // engine first. Nothing without a browser or an engine.
    void Search(std::string text, bool newWindow);
    void SetWords(std::string_view text);
    void ClearWords();
    // Moves on to the next word of the list (after the last, the first again) and finds it.
    void NextWord();
    // Makes word `index` current and finds it.
    void SelectWord(std::size_t index, bool forward);
    // kPopupCounterOff, kPopupCounterAdd or kPopupCounterReset.
    void SetPopupCounter(int mode);
    void SelectEngine(SearchEngineRef engine);
    // The script runner with this bar's browser.
    void RunScriptCommand(const std::string& command, bool newWindow);

    // The engine button's drop-down: the menu of the list file, then the chosen command.
    void OpenEngineMenu();
    // A command of the bar's buttons or menus; false when it is none of the bar's.
    bool HandleCommand(int command);

    // The page's words (SearchBarWords.cpp): find the current word, highlighting on and off,
    // the word menu of 2000 and 2001, and the parent addresses of 2003.
    bool FindWord(bool forward);
    void HighlightOn();
    void HighlightOff();
    // The highlight button's command: on when it is checked, else off.
    void Highlight();
    // Ctrl+T: switches highlighting the other way and the button with it.
    void ToggleHighlight();
    // Releases the page's documents (at every start of a navigation).
    void ResetPage();
    // Fills the word menu opened by `fromCommand` (2000 or 2001): one item a word, the current
    // one checked.
    void FillWordMenu(QMenu& menu, int fromCommand);
    // Fills the parent address menu; empty when the page has no parent address.
    void FillParentMenu(QMenu& menu);
    // How often each word occurs on the page, as far as counted since the page was loaded.
    const std::map<std::string, int>& WordCounts() const { return wordCounts_; }
    std::size_t HighlightCount() const { return pageWords_.HighlightCount(); }

    // The engine analysis (armed by its menu command) looks at every navigation the browser
    // starts: its address (CP932 after conversion) and post data.
    void ExamineNavigation(std::u16string_view url, const com::Variant& postData);
    bool AnalysisArmed() const { return analysis_.Armed(); }

    // The sum of the button widths.
    int TotalWidth() const;
    SearchEngineRef CurrentEngine() const { return engine_; }
    const std::vector<std::string>& Words() const { return words_; }
    std::size_t CurrentWordIndex() const { return wordIndex_; }
    int PopupCount() const { return popupCount_; }
    QToolButton* Button(int command) const;

  private:
    QToolButton* AddButton(int command, int image);
    void ShowWords();
    void Relayout();
    void SetUpWordButtons();
    void ShowWordTips();
    void BuildParentList();
    void NavigateTo(const std::string& address);
    ui::MessageBoxService& Messages() const;

    SearchBarOptions options_;
    com::ComPtr<browser::IWebBrowser2> browser_;
    SearchEngineRef engine_;
    std::vector<std::string> words_;
    std::size_t wordIndex_ = 0;
    std::vector<SearchEngineRef> menuEntries_;
    int menuCommand_ = 0;
    int popupCount_ = 0;
    EngineAnalysis analysis_;
    bool popupCounterOn_ = true;
    std::vector<QToolButton*> buttons_;
    PageWords pageWords_;
    std::map<std::string, int> wordCounts_;
    int wordMenuFrom_ = kFindNextCommand;
    std::vector<std::string> parentList_;
};

}  // namespace kavo::search
