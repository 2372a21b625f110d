/*
 * Turns a document's mouse presses into calls of the toolbar's click flag. Invoke takes the event
 * object from the arguments, asks the press callback for a flag setter, and lets ClickOf walk from
 * the pressed element towards the body. The setter is called only when that walk reaches a
 * verdict.
 */
#include "toolbar/pagetools/DocEventSink.h"

#include <string>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "toolbar/band/TovelClasses.h"

namespace kavo::pagetools {

namespace {

// How far up the element chain the walk goes at most: a page cannot make it run for ever.
constexpr int kMaxDepth = 4096;

}  // namespace

com::ComPtr<DocEventSink> DocEventSink::Create(PressStart press, com::ModuleCount& module) {
    return com::MakeComObject<DocEventSink>(std::move(press), module);
}

com::ComPtr<DocEventSink> DocEventSink::Create(ClickFlag flag, com::ModuleCount& module) {
    return Create(PressStart([flag = std::move(flag)] { return flag; }), module);
}

// Empty differs from false: a failed call into the page leaves the flag as it was instead of
// clearing it.
std::optional<bool> DocEventSink::ClickOf(com::IDispatch* eventDispatch) {
    com::ComPtr<browser::IHTMLEventObj> event;
    if (eventDispatch == nullptr ||
        eventDispatch->QueryInterface(browser::IHTMLEventObj::iid,
                                      event.ReleaseAndGetVoidAddress()) != com::S_OK) {
        return std::nullopt;
    }
    std::int32_t button = 0;
    if (event->get_button(&button) != com::S_OK) {
        return std::nullopt;
    }
    // Decided before the element is looked at, so a press with no button clears the flag even on a
    // link.
    if (button == 0) {
        return false;
    }
    com::ComPtr<browser::IHTMLElement> element;
    if (event->get_srcElement(element.GetAddressOf()) != com::S_OK) {
        return std::nullopt;
    }
    for (int depth = 0; element && depth < kMaxDepth; ++depth) {
        com::Bstr tag;
        if (element->get_tagName(&tag) != com::S_OK) {
            return std::nullopt;
        }
        // Upper case lets tag names match however the document spells them.
        const std::string name = text::ToUpperAnsi(text::WideToAnsi(tag.Value()));
        if (name == "BODY") {
            return std::nullopt;
        }
        // The nearest match wins. For a B inside an A, the first turn finds nothing, the second
        // sees the parent A and answers true.
        if (name == "A" || name == "AREA" || name == "INPUT" || name == "IMG") {
            return true;
        }
        com::ComPtr<browser::IHTMLElement> parent;
        if (element->get_parentElement(parent.GetAddressOf()) != com::S_OK) {
            return std::nullopt;
        }
        element = std::move(parent);
    }
    return std::nullopt;
}

com::HRESULT DocEventSink::Invoke(com::DISPID id, com::LCID, std::uint16_t,
                                  const com::DispParams& params, com::Variant*, com::ExcepInfo*,
                                  std::uint32_t*) {
    if (id != browser::HTMLDocumentEvents2::kOnMouseDown) {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    if (params.args.empty()) {
        return com::S_OK;
    }
    // IDispatch passes arguments in reverse order, so the last element is the first argument, the
    // event object.
    const com::Variant event = params.args.back().Deref();
    // Must stay ahead of ClickOf, so that the setter belongs to the moment the press arrived.
    const ClickFlag flag = press_ ? press_() : ClickFlag();
    const std::optional<bool> click = ClickOf(event.DispatchValue());
    if (click && flag) {
        flag(*click);
    }
    return com::S_OK;
}

void* DocEventSink::QueryExtraInterface(const com::GUID& iid) {
    // Both are dispatch interfaces whose members are reached through Invoke, so the plain
    // IDispatch pointer serves for them.
    if (iid == tovel::IID_IDocEventSink || iid == browser::HTMLDocumentEvents2::iid) {
        return static_cast<com::IDispatch*>(this);
    }
    return nullptr;
}

}  // namespace kavo::pagetools
