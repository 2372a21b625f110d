/*
 * Collects the page's documents by a depth-first walk from the browser's top document. AddDocument
 * decides whether a document is listed and whether its frames are visited; AddFrames calls it back
 * for each frame document it reaches. Failing calls are not reported: the walk goes on with what
 * it can reach, and the list may end up empty.
 */
#include "toolbar/search/PageDocuments.h"

#include <cstdint>
#include <string>

#include "platform/com/Dispatch.h"

namespace kavo::search {
namespace {

using browser::IHTMLDocument2;
using browser::IHTMLElementCollection;
using browser::IHTMLFramesCollection2;
using browser::IHTMLWindow2;
using com::ComPtr;
using com::Variant;

// The document's elements with that tag name: getElementsByTagName where the document has it
// (a large page's collection of all elements is costly to make), else all.tags.
ComPtr<com::IDispatch> ElementsByTag(IHTMLDocument2* document, const char16_t* tag) {
    const std::u16string name(u"getElementsByTagName");
    com::DISPID id = com::DISPID_UNKNOWN;
    Variant result;
    // The order matters: id is valid only once the name lookup has succeeded. A failure of either
    // call, or a result that is no object, leads to all.tags below.
    if (document->GetIDsOfNames(&name, 1, com::LOCALE_USER_DEFAULT, &id) == com::S_OK &&
        document->Invoke(id, com::LOCALE_USER_DEFAULT, com::DISPATCH_METHOD,
                         com::DispParams::Positional({Variant(tag)}), &result, nullptr,
                         nullptr) == com::S_OK &&
        result.DispatchValue() != nullptr) {
        return ComPtr<com::IDispatch>(result.DispatchValue());
    }
    ComPtr<IHTMLElementCollection> all;
    ComPtr<com::IDispatch> found;
    if (document->get_all(&all) != com::S_OK || !all ||
        all->tags(Variant(tag), &found) != com::S_OK) {
        return nullptr;
    }
    return found;
}

// A tag that does not occur can still give a collection, so the length decides. A failed call
// counts as no element, and a frameset missed that way is listed like an ordinary document.
bool HasElement(IHTMLDocument2* document, const char16_t* tag) {
    ComPtr<com::IDispatch> found = ElementsByTag(document, tag);
    if (!found) {
        return false;
    }
    auto collection = found.As<IHTMLElementCollection>();
    std::int32_t length = 0;
    return collection && collection->get_length(&length) == com::S_OK && length > 0;
}

// Declared ahead because AddFrames and AddDocument call each other.
void AddDocument(IHTMLDocument2* document, PageDocumentList& list);

void AddFrames(IHTMLDocument2* document, PageDocumentList& list) {
    ComPtr<IHTMLFramesCollection2> frames;
    std::int32_t length = 0;
    if (document->get_frames(&frames) != com::S_OK || !frames ||
        frames->get_length(&length) != com::S_OK) {
        return;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        const Variant index(i);
        Variant item;
        if (frames->item(&index, &item) != com::S_OK) {
            // One unreadable frame does not end the walk; its later siblings are still visited.
            continue;
        }
        auto window = ComPtr<com::IDispatch>(item.DispatchValue()).As<IHTMLWindow2>();
        ComPtr<IHTMLDocument2> frameDocument;
        if (window && window->get_document(&frameDocument) == com::S_OK && frameDocument) {
            AddDocument(frameDocument.Get(), list);
        }
    }
}

// A frameset document is not listed even when none of its frames can be reached. For a frameset
// with frames A and B, where A holds an inline frame C, the list becomes A, C, B.
void AddDocument(IHTMLDocument2* document, PageDocumentList& list) {
    if (HasElement(document, u"FRAMESET")) {
        AddFrames(document, list);
        return;
    }
    list.emplace_back(document);
    if (HasElement(document, u"IFRAME")) {
        AddFrames(document, list);
    }
}

}  // namespace

PageDocumentList BuildPageDocuments(browser::IWebBrowser2* browser) {
    PageDocumentList list;
    if (browser == nullptr) {
        return list;
    }
    ComPtr<com::IDispatch> top;
    if (browser->get_Document(&top) != com::S_OK || !top) {
        return list;
    }
    // The top document need not be HTML; without this interface the list stays empty.
    if (auto document = top.As<IHTMLDocument2>()) {
        AddDocument(document.Get(), list);
    }
    return list;
}

}  // namespace kavo::search
