/*
 * Walks from a browser object or document down through its frames and puts the body HTML of the
 * documents it reaches through the filters. FilterPage finds the document, FilterDocument decides
 * between frames and body, and FilterFrames calls FilterDocument again, so nested frames are
 * covered to any depth. A failed browser call ends only the branch it belongs to.
 */
#include "toolbar/pagetools/HtmlFilterPage.h"

#include <cstdint>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::pagetools {
namespace {

using browser::IHTMLDocument2;
using browser::IHTMLElement;
using browser::IHTMLElementCollection;
using browser::IHTMLFramesCollection2;
using browser::IHTMLWindow2;
using browser::IWebBrowser2;
using com::Bstr;
using com::ComPtr;
using com::Variant;

bool HasElement(IHTMLElementCollection* all, const char16_t* tag) {
    ComPtr<com::IDispatch> found;
    if (com::FAILED(all->tags(Variant(tag), &found)) || !found) {
        return false;
    }
    // The tag query may succeed with an empty collection, so only a length above 0 proves that the
    // element is there.
    auto collection = found.As<IHTMLElementCollection>();
    std::int32_t length = 0;
    return collection && com::SUCCEEDED(collection->get_length(&length)) && length > 0;
}

void FilterFrames(IHTMLDocument2* document, HtmlFilterList& filters) {
    ComPtr<IHTMLFramesCollection2> frames;
    if (com::FAILED(document->get_frames(&frames)) || !frames) {
        return;
    }
    std::int32_t length = 0;
    if (com::FAILED(frames->get_length(&length))) {
        return;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        const Variant index(i);
        Variant item;
        if (com::FAILED(frames->item(&index, &item))) {
            continue;
        }
        ComPtr<com::IDispatch> dispatch(item.DispatchValue());
        auto window = dispatch.As<IHTMLWindow2>();
        ComPtr<IHTMLDocument2> frameDocument;
        // A frame whose document is refused or missing is passed over, and the loop goes on with
        // the next one.
        if (window && com::SUCCEEDED(window->get_document(&frameDocument)) && frameDocument) {
            FilterDocument(frameDocument.Get(), filters);
        }
    }
}

void RewriteBody(IHTMLDocument2* document, IHTMLElementCollection* all, HtmlFilterList& filters) {
    std::int32_t elements = 0;
    // The count is that of the whole document, not of the body alone: 5 elements leave it
    // untouched, 6 let it be rewritten.
    if (com::FAILED(all->get_length(&elements)) || elements <= kMinElementsToFilter) {
        return;
    }
    ComPtr<IHTMLElement> body;
    if (com::FAILED(document->get_body(&body)) || !body) {
        return;
    }
    Bstr html;
    if (com::FAILED(body->get_innerHTML(&html)) || html.IsEmpty()) {
        return;
    }
    // Assigning innerHTML makes the browser parse the text and replace everything inside the body,
    // so element pointers taken earlier no longer belong to the page.
    IgnoreFailure(body->put_innerHTML(Bstr(filters.Apply(html.Value()))),
                  "the page then stays as it came");
}

}  // namespace

void FilterDocument(IHTMLDocument2* document, HtmlFilterList& filters) {
    if (!document) {
        return;
    }
    ComPtr<IHTMLElementCollection> all;
    if (com::FAILED(document->get_all(&all)) || !all) {
        return;
    }
    if (HasElement(all.Get(), u"FRAMESET")) {
        FilterFrames(document, filters);
        return;
    }
    // The frames are walked before the body is written, because that write replaces the inline
    // frame elements.
    if (HasElement(all.Get(), u"IFRAME")) {
        FilterFrames(document, filters);
    }
    RewriteBody(document, all.Get(), filters);
}

void FilterPage(com::IDispatch* frame, HtmlFilterList& filters) {
    if (!frame) {
        return;
    }
    ComPtr<com::IDispatch> holder(frame);
    // The document interface is tried first; an object without it is then asked for its document
    // as a browser.
    if (auto document = holder.As<IHTMLDocument2>()) {
        FilterDocument(document.Get(), filters);
        return;
    }
    auto browser = holder.As<IWebBrowser2>();
    ComPtr<com::IDispatch> dispatch;
    if (!browser || com::FAILED(browser->get_Document(&dispatch)) || !dispatch) {
        return;
    }
    // The temporary pointer lives until the call returns. It is null when the object is no HTML
    // document, which FilterDocument accepts.
    FilterDocument(dispatch.As<IHTMLDocument2>().Get(), filters);
}

}  // namespace kavo::pagetools
