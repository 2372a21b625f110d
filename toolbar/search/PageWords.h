#pragma once

// The search words on the page shown: finding a word forward or backward through every document
// of the page (wrapping at the ends), and highlighting up to four words with coloured
// backgrounds. One per search bar; the document list lives from the first use after a
// navigation until Reset.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/Bstr.h"
#include "toolbar/search/PageDocuments.h"

namespace kavo::search {

// At most this many words are highlighted, each in its own colour.
inline constexpr std::size_t kMaxHighlightWords = 4;

// The markup that replaces one occurrence of word `index` (the occurrence's own markup between).
std::u16string HighlightPrefix(std::size_t index);
inline constexpr const char16_t* kHighlightSuffix = u"</span>";

class PageWords {
  public:
    // `batch`: use the document's batch calls where it answers them (one round trip a word and
    // document instead of one a match); false keeps the step-by-step loops.
    explicit PageWords(bool batch = true) : batch_(batch) {}

    // Releases the document list (at every start of a navigation).
    void Reset();

    // Finds `word` (CP932, case ignored) after (or before) the last hit, selects it and scrolls
    // it into view. False when nothing was found, also at the wrap from the last document to the
    // first with several documents (the next Find starts there).
    bool Find(browser::IWebBrowser2* browser, const std::string& word, bool forward);

    // Highlights the first kMaxHighlightWords of `words`; answers how many occurrences of each
    // were marked. The highlight count becomes the number of words taken (0: no document).
    std::vector<int> HighlightOn(browser::IWebBrowser2* browser,
                                 const std::vector<std::string>& words);
    // Removes the marks of the highlighted words from the page.
    void HighlightOff();
    std::size_t HighlightCount() const { return highlighted_; }

    // The occurrences of `word` in all documents, as highlighting would mark them.
    int Count(browser::IWebBrowser2* browser, const std::string& word);

    // True while a call into the page waits for its answer: the bar's commands are not taken
    // again meanwhile (the event loop runs on while the page answers).
    bool Busy() const { return busy_; }

  private:
    bool EnsureDocuments(browser::IWebBrowser2* browser);
    // Marks words[i] with the colour of index i in one document; how many of each.
    std::vector<int> HighlightDocument(browser::IHTMLDocument2* document,
                                       const std::vector<std::u16string>& words);
    void RemoveMarks(browser::IHTMLDocument2* document, std::size_t index);

    bool batch_;
    std::uint64_t generation_ = 0;  // counts the resets
    bool built_ = false;
    bool busy_ = false;
    PageDocumentList documents_;
    int current_ = -1;
    std::string lastWord_;
    bool haveLastWord_ = false;
    com::Bstr bookmark_;  // null: none
    int lastHitDocument_ = -1;
    std::size_t highlighted_ = 0;
};

}  // namespace kavo::search
