/*
 * Registers a page-menu command that hands the current page to the update checker as a new item.
 * Run reads address and title from the browser, asks FrameTargetUrl which address should be
 * checked, and passes title, checked address and page address to AddNewItem. FrameTargetUrl walks
 * the document's frames through small helpers that turn COM failures into null, zero or an empty
 * optional, so a frame that cannot be read is skipped. Whenever no frame address can be settled
 * on, the page's own address is used.
 */
#include "toolbar/band/AddPageAsItem.h"

#include <QCursor>
#include <QPoint>
#include <QRect>

#include "interfaces/IUpdateChecker.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/Window.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/inet/Url.h"
#include "platform/text/AnsiText.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"

namespace kavo::tovel {
namespace {

using com::ComPtr;

// A null document, a failed call or a missing result all come back as null, which Length counts as
// zero, so callers need no check of their own.
ComPtr<browser::IHTMLElementCollection> Tags(browser::IHTMLDocument2* document,
                                             const char16_t* tag) {
    ComPtr<browser::IHTMLElementCollection> all;
    ComPtr<com::IDispatch> found;
    ComPtr<browser::IHTMLElementCollection> tags;
    if (document == nullptr || document->get_all(&all) != com::S_OK || !all ||
        all->tags(com::Variant(tag), &found) != com::S_OK || !found ||
        found->QueryInterface(browser::IHTMLElementCollection::iid,
                              tags.ReleaseAndGetVoidAddress()) != com::S_OK) {
        return nullptr;
    }
    return tags;
}

// Null and a failed call both count as empty.
std::int32_t Length(browser::IHTMLElementCollection* collection) {
    std::int32_t length = 0;
    return collection != nullptr && collection->get_length(&length) == com::S_OK ? length : 0;
}

// The frame's box in the page: offset left, top, width, height.
std::optional<QRect> BoxOf(browser::IHTMLElement& element) {
    // One failed offset discards the whole box, so a frame is never matched against a partly
    // filled rectangle.
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    if (element.get_offsetLeft(&left) != com::S_OK || element.get_offsetTop(&top) != com::S_OK ||
        element.get_offsetWidth(&width) != com::S_OK ||
        element.get_offsetHeight(&height) != com::S_OK) {
        return std::nullopt;
    }
    return QRect(left, top, width, height);
}

// Empty when the element is no frame or its src cannot be read; FrameTargetUrl then goes on to the
// next frame.
std::optional<std::string> SourceOf(com::IDispatch& frame) {
    ComPtr<browser::IHTMLFrameBase> base;
    com::Bstr src;
    if (frame.QueryInterface(browser::IHTMLFrameBase::iid, base.ReleaseAndGetVoidAddress()) !=
            com::S_OK ||
        base->get_src(&src) != com::S_OK) {
        return std::nullopt;
    }
    return text::WideToAnsi(src.Value());
}

// The menu command captures this object, so the unit has to live as long as the menu can still run
// the command.
class AddPageAsItem final : public ToolBarUnit {
  public:
    explicit AddPageAsItem(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        toolbar.Menu().AddCommand(command::kAddPageAsItem, [this] { Run(); });
    }

  private:
    // Needs both a browser and a checker and does nothing without them. A missing address or
    // document is tolerated, but an empty title ends the command before anything is added.
    void Run() {
        browser::IWebBrowser2* browser = toolbar_.Browser();
        IUpdateChecker* checker = toolbar_.Checker();
        if (browser == nullptr || checker == nullptr) {
            return;
        }
        com::Bstr location;
        com::Bstr title;
        IgnoreFailure(browser->get_LocationURL(&location), "no address: the item has none");
        IgnoreFailure(browser->get_LocationName(&title), "no title: nothing is added");
        if (title.Value().empty()) {
            return;
        }
        const std::string pageUrl = text::WideToAnsi(location.Value());
        ComPtr<com::IDispatch> dispatch;
        ComPtr<browser::IHTMLDocument2> document;
        if (browser->get_Document(dispatch.GetAddressOf()) == com::S_OK && dispatch) {
            IgnoreFailure(dispatch->QueryInterface(browser::IHTMLDocument2::iid,
                                                   document.ReleaseAndGetVoidAddress()),
                          "without an HTML document the page itself is the target");
        }
        // The document may still be null here; FrameTargetUrl then returns pageUrl unchanged.
        const std::string target = FrameTargetUrl(document.Get(), MousePosition(), pageUrl);
        NoteIfFailed(checker->AddNewItem(title, com::Bstr(text::AnsiToWide(target)), location),
                     "the update checker did not open its new-item sheet");
    }

    // The mouse in the content window's coordinates, where the frames' boxes are measured.
    QPoint MousePosition() const {
        // The browser's window handle leads to its frame widget, and from there to the content
        // window below it. If a link in that chain is missing, the result is the point (0, 0).
        std::int32_t hwnd = 0;
        QWidget* frame =
            toolbar_.Browser() != nullptr && toolbar_.Browser()->get_HWND(&hwnd) == com::S_OK
                ? browser::WidgetOf(hwnd)
                : nullptr;
        QWidget* content = frame != nullptr
                               ? browser::FindDescendant(frame, browser::kContentWindowClass)
                               : nullptr;
        return content != nullptr ? content->mapFromGlobal(QCursor::pos()) : QPoint();
    }

    CKavoToolBar& toolbar_;
};

}  // namespace

std::string FrameTargetUrl(browser::IHTMLDocument2* document, const QPoint& at,
                           const std::string& pageUrl) {
    // Covers a null document too, since Tags gives null for it and Length gives 0.
    if (Length(Tags(document, u"FRAMESET").Get()) == 0) {
        return pageUrl;
    }
    // May be null, but then count is 0 and the loop that dereferences it does not run.
    const ComPtr<browser::IHTMLElementCollection> frames = Tags(document, u"FRAME");
    const std::int32_t count = Length(frames.Get());
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<com::IDispatch> item;
        ComPtr<browser::IHTMLElement> element;
        if (frames->item(com::Variant(i), com::Variant(), item.GetAddressOf()) != com::S_OK ||
            !item ||
            item->QueryInterface(browser::IHTMLElement::iid, element.ReleaseAndGetVoidAddress()) !=
                com::S_OK) {
            continue;
        }
        // The right edge is computed as left plus width because QRect::right() is one less: with
        // left 100 and width 50 the test accepts x from 100 to 150, while right() is 149. A point
        // on a border shared by two frames goes to the earlier one.
        const std::optional<QRect> box = BoxOf(*element);
        // Both edges count as inside.
        if (!box || at.x() < box->left() || at.x() > box->left() + box->width() ||
            at.y() < box->top() || at.y() > box->top() + box->height()) {
            continue;
        }
        const std::optional<std::string> src = SourceOf(*item);
        if (!src) {
            continue;
        }
        if (src->find("http://") != std::string::npos) {
            return *src;
        }
        const std::optional<std::string> combined = inet::CombineUrl(pageUrl, *src);
        // A combined address of exactly 1000 bytes is taken and one of 1001 is not. Failure here
        // ends the search with the page's address; later frames are not tried.
        if (combined && combined->size() <= kMaxFrameUrlBytes) {
            return *combined;
        }
        return pageUrl;
    }
    return pageUrl;
}

// The caller owns the unit, which keeps a reference to the toolbar and so must not outlive it.
std::unique_ptr<ToolBarUnit> MakeAddPageAsItem(CKavoToolBar& toolbar) {
    return std::make_unique<AddPageAsItem>(toolbar);
}

}  // namespace kavo::tovel
