// CSearchBar's work on the page shown: the word buttons (find next and previous with their word
// menus, highlighting) and the parent address button with its menu.
#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "platform/com/Bstr.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "toolbar/search/ParentAddresses.h"
#include "toolbar/search/SearchBar.h"

namespace kavo::search {

void CSearchBar::SetUpWordButtons() {
    // The arrows of 2000, 2001 and 2003 drop down menus that are filled as they open.
    for (const int command : {kFindNextCommand, kFindPreviousCommand, kParentAddressCommand}) {
        QToolButton* button = Button(command);
        // The button is the menu's Qt parent and deletes it along with itself. The handler below
        // can hold the raw menu pointer because the menu is itself the sender of the signal.
        auto* menu = new QMenu(button);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setMenu(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, menu, command] {
            if (command == kParentAddressCommand) {
                FillParentMenu(*menu);
            } else {
                FillWordMenu(*menu, command);
            }
        });
    }
}

// Both arrows offer the same command numbers, word 2 being 2007 in either menu, so wordMenuFrom_
// keeps which button the menu was opened from.
void CSearchBar::FillWordMenu(QMenu& menu, int fromCommand) {
    wordMenuFrom_ = fromCommand;
    // Clearing also deletes the old actions and their connections, so reopening the menu does not
    // pile up items.
    menu.clear();
    for (std::size_t i = 0; i < words_.size(); ++i) {
        QAction* action = menu.addAction(text::AnsiToQString(words_[i]));
        const int command = kWordMenuFirstCommand + static_cast<int>(i);
        action->setData(command);
        action->setCheckable(true);
        action->setChecked(i == wordIndex_);
        connect(action, &QAction::triggered, this, [this, command] { HandleCommand(command); });
    }
}

// The list is emptied first, so without a browser, or when the address cannot be read, no entries
// of an earlier page remain.
void CSearchBar::BuildParentList() {
    parentList_.clear();
    com::Bstr location;
    if (browser_ && browser_->get_LocationURL(&location) == com::S_OK) {
        parentList_ = ParentAddresses(text::WideToAnsi(location.Value()));
    }
}

void CSearchBar::FillParentMenu(QMenu& menu) {
    // The list is rebuilt before the items because a command number is only a position in
    // parentList_: 8001 is entry 0, 8003 is entry 2.
    BuildParentList();
    menu.clear();
    for (std::size_t i = 0; i < parentList_.size(); ++i) {
        QAction* action = menu.addAction(text::AnsiToQString(parentList_[i]));
        const int command = kParentMenuFirstCommand + static_cast<int>(i);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { HandleCommand(command); });
    }
}

void CSearchBar::NavigateTo(const std::string& address) {
    if (browser_) {
        IgnoreFailure(browser_->Navigate(com::Bstr(text::AnsiToWide(address)), com::Variant(),
                                         com::Variant(), com::Variant(), com::Variant()),
                      "a refused navigation is not reported");
    }
}

// Finds the current word and, the first time it is sought on this page, also counts it. False can
// mean that there is no current word or that the page is busy, not just that the word was not
// found.
bool CSearchBar::FindWord(bool forward) {
    if (words_.empty() || wordIndex_ >= words_.size() || pageWords_.Busy()) {
        return false;
    }
    // A copy, so that Find, Count and the map key all use the same word even if words_ changes
    // during the page calls.
    const std::string word = words_[wordIndex_];
    const bool found = pageWords_.Find(browser_.Get(), word, forward);
    // A count of zero is stored too, so a word that does not occur is not counted again until
    // ResetPage clears the map.
    if (!wordCounts_.contains(word)) {
        wordCounts_[word] = pageWords_.Count(browser_.Get(), word);
        ShowWordTips();
    }
    return found;
}

void CSearchBar::HighlightOn() {
    // These are the words of the latest query in the process, which need not be this bar's words_.
    const std::vector<std::string> words = ProcessSearchWords();
    const std::vector<int> counts = pageWords_.HighlightOn(browser_.Get(), words);
    // counts[i] belongs to words[i]. The loop runs over the counts, so PageWords must not return
    // more counts than it was given words.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        wordCounts_[words[i]] = counts[i];
    }
    // With nothing marked the button is released again, so that it does not show highlighting that
    // is not there.
    if (pageWords_.HighlightCount() == 0) {
        Button(kHighlightCommand)->setChecked(false);
    }
    ShowWordTips();
}

void CSearchBar::HighlightOff() {
    pageWords_.HighlightOff();
}

void CSearchBar::Highlight() {
    QToolButton* button = Button(kHighlightCommand);
    if (pageWords_.Busy()) {
        // The page is still answering the last command: the click is not taken.
        button->setChecked(pageWords_.HighlightCount() > 0);
        return;
    }
    // The button's state is the request here: a click has flipped it already, and ToggleHighlight
    // flips it before calling.
    if (button->isChecked()) {
        HighlightOn();
    } else {
        HighlightOff();
    }
}

void CSearchBar::ToggleHighlight() {
    QToolButton* button = Button(kHighlightCommand);
    // Tested before the button is flipped, so a key press that is not taken leaves its state
    // alone.
    if (!button->isEnabled() || pageWords_.Busy()) {
        return;
    }
    button->setChecked(!button->isChecked());
    Highlight();
}

void CSearchBar::ResetPage() {
    pageWords_.Reset();
    // Counts hold for one page only; once they are gone, FindWord counts each word afresh on the
    // next page.
    wordCounts_.clear();
    // The marks went with the page.
    Button(kHighlightCommand)->setChecked(false);
    ShowWordTips();
}

// An index past the end changes nothing. While the page is busy the word still becomes current,
// but FindWord then returns without searching.
void CSearchBar::SelectWord(std::size_t index, bool forward) {
    if (index >= words_.size()) {
        return;
    }
    HighlightOff();
    // Set before the tips and the search, which both take their word from wordIndex_.
    wordIndex_ = index;
    Button(kHighlightCommand)->setChecked(false);
    Button(kFindNextCommand)->setText(text::AnsiToQString(words_[wordIndex_]));
    // Needed even though FindWord follows: that one refreshes the tips only after a new count, not
    // for a word counted earlier.
    ShowWordTips();
    Relayout();
    FindWord(forward);
}

// The tool tips tell how often the words occur on the page, once that has been counted.
void CSearchBar::ShowWordTips() {
    const auto countOf = [this](const std::string& word) -> QString {
        const auto it = wordCounts_.find(word);
        return it == wordCounts_.end()
                   ? QString()
                   : QStringLiteral("「%1」: %2 件").arg(text::AnsiToQString(word)).arg(it->second);
    };
    const std::string current = wordIndex_ < words_.size() ? words_[wordIndex_] : std::string();
    for (const int command : {kFindNextCommand, kFindPreviousCommand}) {
        QToolButton* button = Button(command);
        // The plain tip is kept in a property and the count is added to it each time, so repeated
        // calls do not stack count lines.
        const QString base = button->property("kavoTip").toString();
        const QString count = current.empty() ? QString() : countOf(current);
        button->setToolTip(count.isEmpty() ? base : base + u'\n' + count);
    }
    QToolButton* highlight = Button(kHighlightCommand);
    QString tip = highlight->property("kavoTip").toString();
    if (pageWords_.HighlightCount() > 0) {
        const std::vector<std::string> words = ProcessSearchWords();
        // Limited by both numbers: with five words and a highlight count of 3, the first three
        // words get a line.
        for (std::size_t i = 0; i < words.size() && i < pageWords_.HighlightCount(); ++i) {
            tip += u'\n' + countOf(words[i]);
        }
    }
    highlight->setToolTip(tip);
}

}  // namespace kavo::search
