#include "toolbar/search/PageWords.h"

#include <algorithm>
#include <array>

#include "platform/com/Dispatch.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"

namespace kavo::search {
namespace {

using browser::IHTMLBodyElement;
using browser::IHTMLDocument2;
using browser::IHTMLDocumentBatch;
using browser::IHTMLElement;
using browser::IHTMLElementCollection;
using browser::IHTMLTxtRange;
using browser::IHTMLTxtRangeBatch;
using com::Bstr;
using com::ComPtr;
using com::Variant;

// How far one findText looks, in characters.
constexpr std::int32_t kFindSpan = 9999999;

constexpr std::array<const char16_t*, kMaxHighlightWords> kColours = {u"Yellow", u"LightSkyBlue",
                                                                      u"Chartreuse", u"Salmon"};

std::u16string HighlightId(std::size_t index) {
    return u"TovelHighlight" + text::AnsiToWide(std::to_string(index));
}

// A text range over the document's body; null when it has none that gives one.
ComPtr<IHTMLTxtRange> BodyRange(IHTMLDocument2* document) {
    ComPtr<IHTMLElement> body;
    if (document == nullptr || document->get_body(&body) != com::S_OK || !body) {
        return nullptr;
    }
    auto element = body.As<IHTMLBodyElement>();
    ComPtr<IHTMLTxtRange> range;
    if (!element || element->createTextRange(&range) != com::S_OK) {
        return nullptr;
    }
    return range;
}

bool FindIn(IHTMLTxtRange* range, const Bstr& word, bool forward) {
    com::VARIANT_BOOL found = com::VARIANT_FALSE;
    return range->findText(word, forward ? kFindSpan : -kFindSpan, 0, &found) == com::S_OK &&
           found != com::VARIANT_FALSE;
}

// Sets a property through the object's late-bound interface (the typed one has no setter).
bool PutProperty(com::IDispatch* object, const char16_t* name, Variant value) {
    const std::u16string member(name);
    com::DISPID id = com::DISPID_UNKNOWN;
    if (object->GetIDsOfNames(&member, 1, com::LOCALE_USER_DEFAULT, &id) != com::S_OK) {
        return false;
    }
    return object->Invoke(id, com::LOCALE_USER_DEFAULT, com::DISPATCH_PROPERTYPUT,
                          com::DispParams::PropertyPut(std::move(value)), nullptr, nullptr,
                          nullptr) == com::S_OK;
}

// Marks a call into the page as running; the bar takes no command until it returns.
class BusyScope {
  public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    bool& busy_;
};

}  // namespace

std::u16string HighlightPrefix(std::size_t index) {
    return u"<span id='" + HighlightId(index) + u"' style='color: black; background-color: " +
           kColours[index % kColours.size()] + u"'>";
}

void PageWords::Reset() {
    ++generation_;
    documents_.clear();
    built_ = false;
    current_ = -1;
    // The next Find starts afresh at the first (or last) document of the new page.
    haveLastWord_ = false;
    bookmark_ = Bstr();
    lastHitDocument_ = -1;
    highlighted_ = 0;
}

bool PageWords::EnsureDocuments(browser::IWebBrowser2* browser) {
    if (!built_) {
        documents_ = BuildPageDocuments(browser);
        built_ = true;
    }
    return !documents_.empty();
}

bool PageWords::Find(browser::IWebBrowser2* browser, const std::string& word, bool forward) {
    if (busy_) {
        return false;
    }
    BusyScope busy(busy_);
    if (!EnsureDocuments(browser)) {
        return false;
    }
    const Bstr wide(text::AnsiToWide(word));
    // A navigation while the page answers (the event loop runs on meanwhile) resets the list:
    // this Find then ends.
    const std::uint64_t generation = generation_;
    const auto reset = [&] { return generation != generation_; };
    // Each turn either finds, ends, or moves on to another document or the whole text once: a
    // page cannot keep the loop going for ever.
    for (std::size_t turn = 0; turn < 2 * documents_.size() + 4; ++turn) {
        const int last = static_cast<int>(documents_.size()) - 1;
        if (!haveLastWord_ || word != lastWord_) {
            lastWord_ = word;
            haveLastWord_ = true;
            bookmark_ = Bstr();
            current_ = forward ? 0 : last;
        } else if (current_ != lastHitDocument_) {
            bookmark_ = Bstr();
        }
        current_ = std::clamp(current_, 0, last);
        lastHitDocument_ = current_;

        const ComPtr<IHTMLDocument2> document = documents_[static_cast<std::size_t>(current_)];
        ComPtr<IHTMLTxtRange> range = BodyRange(document.Get());
        if (reset()) {
            return false;
        }
        if (!range) {
            // No body: the document leaves the list (its bookmark with it).
            documents_.erase(documents_.begin() + current_);
            bookmark_ = Bstr();
            if (documents_.empty()) {
                return false;
            }
            current_ = std::min(current_, static_cast<int>(documents_.size()) - 1);
            continue;
        }
        const bool hadBookmark = !bookmark_.IsNull();
        if (hadBookmark) {
            com::VARIANT_BOOL moved = com::VARIANT_FALSE;
            if (range->moveToBookmark(bookmark_, &moved) == com::S_OK &&
                moved != com::VARIANT_FALSE) {
                // Forward from one character past the hit's start; backward from one character
                // before its end, so that overlapping and adjacent occurrences are found both ways.
                std::int32_t steps = 0;
                // A range that does not move starts at the last hit, which is found again.
                constexpr const char* kFromLastHit = "the search starts at the last hit";
                IgnoreFailure(range->collapse(forward ? com::VARIANT_TRUE : com::VARIANT_FALSE),
                              kFromLastHit);
                IgnoreFailure(range->move(Bstr(u"character"), forward ? 1 : -1, &steps),
                              kFromLastHit);
            } else {
                bookmark_ = Bstr();
                IgnoreFailure(range->collapse(com::VARIANT_FALSE),
                              "the whole body is searched then");
            }
        }
        const bool found = FindIn(range.Get(), wide, forward);
        if (reset()) {
            return false;
        }
        if (found) {
            Bstr mark;
            bookmark_ = range->getBookmark(&mark) == com::S_OK ? mark : Bstr();
            IgnoreFailure(range->select(), "the hit is found, only not shown");
            IgnoreFailure(range->scrollIntoView(com::VARIANT_TRUE),
                          "the hit is found, only not shown");
            return true;
        }
        if (documents_.size() > 1) {
            current_ += forward ? 1 : -1;
            if (current_ > last || current_ < 0) {
                // Past the end: the next Find starts again at the other end.
                current_ = current_ > last ? 0 : last;
                return false;
            }
            continue;
        }
        if (!bookmark_.IsNull()) {
            // One document: round to the first (or last) occurrence once.
            bookmark_ = Bstr();
            continue;
        }
        return false;
    }
    return false;
}

std::vector<int> PageWords::HighlightDocument(IHTMLDocument2* document,
                                              const std::vector<std::u16string>& words) {
    std::vector<int> counts(words.size(), 0);
    // A lone space would vanish from the markup: it stays as a no-break space.
    const auto innerOf = [](const std::u16string& word) {
        return word == u" " ? std::u16string(u"&nbsp;") : std::u16string();
    };
    if (batch_) {
        ComPtr<IHTMLTxtRange> range = BodyRange(document);
        if (auto batch = range ? range.As<IHTMLTxtRangeBatch>() : nullptr) {
            std::vector<IHTMLTxtRangeBatch::Replacement> replacements;
            for (std::size_t i = 0; i < words.size(); ++i) {
                replacements.push_back(
                    {words[i], HighlightPrefix(i), innerOf(words[i]), kHighlightSuffix});
            }
            std::vector<std::int32_t> done;
            if (batch->pasteHTMLAroundEach(replacements, &done) == com::S_OK) {
                std::copy(done.begin(), done.end(), counts.begin());
            }
            return counts;
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        ComPtr<IHTMLTxtRange> range = BodyRange(document);
        if (!range) {
            break;
        }
        const Bstr wide(words[i]);
        const std::u16string prefix = HighlightPrefix(i);
        const std::u16string inner = innerOf(words[i]);
        while (FindIn(range.Get(), wide, true)) {
            Bstr html;
            if (inner.empty() && range->get_htmlText(&html) != com::S_OK) {
                break;
            }
            const std::u16string markup =
                prefix + (inner.empty() ? html.Value() : inner) + kHighlightSuffix;
            // A paste that fails would find the same occurrence again and again.
            if (range->pasteHTML(Bstr(markup)) != com::S_OK) {
                break;
            }
            ++counts[i];
            // Go on right behind the mark: an occurrence that directly follows is one too.
            // A range that cannot move on would find the same occurrence forever.
            std::int32_t moved = 0;
            if (range->collapse(com::VARIANT_FALSE) != com::S_OK ||
                range->moveEnd(Bstr(u"textedit"), 1, &moved) != com::S_OK) {
                break;
            }
        }
    }
    return counts;
}

std::vector<int> PageWords::HighlightOn(browser::IWebBrowser2* browser,
                                        const std::vector<std::string>& words) {
    std::vector<int> counts;
    if (busy_) {
        return counts;
    }
    BusyScope busy(busy_);
    if (!EnsureDocuments(browser)) {
        return counts;
    }
    const std::size_t n = std::min(words.size(), kMaxHighlightWords);
    highlighted_ = n;
    counts.assign(n, 0);
    std::vector<std::u16string> wide;
    for (std::size_t i = 0; i < n; ++i) {
        wide.push_back(text::AnsiToWide(words[i]));
    }
    // A copy: a navigation while the page answers resets the list.
    const PageDocumentList documents = documents_;
    for (const auto& document : documents) {
        const std::vector<int> found = HighlightDocument(document.Get(), wide);
        for (std::size_t i = 0; i < n; ++i) {
            counts[i] += found[i];
        }
    }
    return counts;
}

void PageWords::RemoveMarks(IHTMLDocument2* document, std::size_t index) {
    const std::u16string id = HighlightId(index);
    if (auto batch = batch_ ? ComPtr<IHTMLDocument2>(document).As<IHTMLDocumentBatch>() : nullptr) {
        std::int32_t count = 0;
        IgnoreFailure(batch->unwrapElements(Bstr(u"SPAN"), Bstr(id), &count),
                      "marks that cannot be taken off stay on the page");
        return;
    }
    ComPtr<IHTMLElementCollection> all;
    ComPtr<com::IDispatch> found;
    std::int32_t length = 0;
    if (document->get_all(&all) != com::S_OK || !all ||
        all->tags(Variant(u"SPAN"), &found) != com::S_OK || !found) {
        return;
    }
    auto spans = found.As<IHTMLElementCollection>();
    if (!spans || spans->get_length(&length) != com::S_OK) {
        return;
    }
    // Inner marks first: replacing an outer one by its markup makes new inner elements.
    for (std::int32_t i = length - 1; i >= 0; --i) {
        ComPtr<com::IDispatch> item;
        if (spans->item(Variant(i), Variant(), &item) != com::S_OK || !item) {
            continue;
        }
        auto element = item.As<IHTMLElement>();
        Bstr elementId;
        Bstr html;
        if (element && element->get_id(&elementId) == com::S_OK && elementId.Value() == id &&
            element->get_innerHTML(&html) == com::S_OK) {
            IgnoreFailure(PutProperty(item.Get(), u"outerHTML", Variant(html)),
                          "marks that cannot be taken off stay on the page");
        }
    }
}

void PageWords::HighlightOff() {
    if (busy_) {
        return;
    }
    BusyScope busy(busy_);
    const PageDocumentList documents = documents_;
    const std::size_t n = highlighted_;
    highlighted_ = 0;
    for (const auto& document : documents) {
        for (std::size_t i = 0; i < n; ++i) {
            RemoveMarks(document.Get(), i);
        }
    }
}

int PageWords::Count(browser::IWebBrowser2* browser, const std::string& word) {
    if (busy_) {
        return 0;
    }
    BusyScope busy(busy_);
    if (!EnsureDocuments(browser)) {
        return 0;
    }
    const Bstr wide(text::AnsiToWide(word));
    const PageDocumentList documents = documents_;
    int total = 0;
    for (const auto& document : documents) {
        ComPtr<IHTMLTxtRange> range = BodyRange(document.Get());
        if (!range) {
            continue;
        }
        if (auto batch = batch_ ? range.As<IHTMLTxtRangeBatch>() : nullptr) {
            std::int32_t count = 0;
            total += batch->countText(wide, &count) == com::S_OK ? count : 0;
            continue;
        }
        while (FindIn(range.Get(), wide, true)) {
            ++total;
            // A range that cannot move on would count the same occurrence forever.
            std::int32_t moved = 0;
            if (range->collapse(com::VARIANT_FALSE) != com::S_OK ||
                range->moveEnd(Bstr(u"textedit"), 1, &moved) != com::S_OK) {
                break;
            }
        }
    }
    return total;
}

}  // namespace kavo::search
