/*
 * Gathers the link addresses of one document into a list that the caller keeps across documents.
 * Each call appends and then sorts the whole list, so it stays ordered and free of duplicates
 * after every document that could be read.
 */
#include "toolbar/pagetools/PageLinks.h"

#include <algorithm>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/text/AnsiText.h"

namespace kavo::pagetools {

namespace {

using com::ComPtr;

// The anchors of the document: its links that are A elements (image map areas are links too).
ComPtr<browser::IHTMLElementCollection> Anchors(browser::IHTMLDocument2* document) {
    ComPtr<browser::IHTMLElementCollection> all;
    ComPtr<com::IDispatch> tagged;
    if (document->get_all(all.GetAddressOf()) != com::S_OK || !all ||
        all->tags(com::Variant(u"A"), tagged.GetAddressOf()) != com::S_OK || !tagged) {
        return nullptr;
    }
    return tagged.As<browser::IHTMLElementCollection>();
}

}  // namespace

void CollectPageLinks(browser::IHTMLDocument2* document, std::vector<std::string>& links) {
    if (document == nullptr) {
        return;
    }
    const ComPtr<browser::IHTMLElementCollection> anchors = Anchors(document);
    std::int32_t count = 0;
    if (!anchors || anchors->get_length(&count) != com::S_OK) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<com::IDispatch> item;
        if (anchors->item(com::Variant(i), com::Variant(), item.GetAddressOf()) != com::S_OK ||
            !item) {
            continue;
        }
        const ComPtr<browser::IHTMLAnchorElement> anchor = item.As<browser::IHTMLAnchorElement>();
        com::Bstr href;
        // An A element without the anchor interface or a readable href is skipped, and the loop
        // goes on.
        if (!anchor || anchor->get_href(&href) != com::S_OK) {
            continue;
        }
        std::string url = text::WideToAnsi(href.Value());
        if (url.size() > 7 && url.starts_with("http://")) {
            links.push_back(std::move(url));
        }
    }
    // std::unique removes only neighbours, so the sort must come first. It also brings together
    // equal links from earlier documents.
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
}

}  // namespace kavo::pagetools
