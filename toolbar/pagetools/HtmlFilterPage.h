#pragma once

#include "platform/com/Dispatch.h"
#include "toolbar/pagetools/HtmlFilterList.h"

namespace kavo::browser {
class IHTMLDocument2;
}

// Rewriting the documents of a browser or frame with the HTML filters.
namespace kavo::pagetools {

// A document with this many elements or fewer is never rewritten.
inline constexpr int kMinElementsToFilter = 5;

// Rewrites the document of `frame` (a browser object, or a document itself): a frameset document
// only through its frames, a document with inline frames through its frames and then itself, any
// other document itself. A frame or document that cannot be reached is skipped.
void FilterPage(com::IDispatch* frame, HtmlFilterList& filters);

// The same for a document already in hand.
void FilterDocument(browser::IHTMLDocument2* document, HtmlFilterList& filters);

}  // namespace kavo::pagetools
