#pragma once

// The documents a search on the page works on, in page order: a frameset document gives way to
// its frames, a document with inline frames comes before them, and frames of other sites (whose
// documents cannot be reached) are left out.

#include <vector>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComPtr.h"

namespace kavo::search {

using PageDocumentList = std::vector<com::ComPtr<browser::IHTMLDocument2>>;

// The list for the browser's top document; empty when there is none.
PageDocumentList BuildPageDocuments(browser::IWebBrowser2* browser);

}  // namespace kavo::search
