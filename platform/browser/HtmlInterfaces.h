#pragma once

// The document model as the suite uses it. Every object is also IDispatch: a script may reach any
// property or method of the page's object by name.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"

namespace kavo::browser {

using com::Bstr;
using com::GUID;
using com::HRESULT;
using com::MakeGuid;
using com::Variant;
using com::VARIANT_BOOL;

class IHTMLElement;
class IHTMLTxtRange;
class IHTMLWindow2;
class IHTMLElementCollection;
class IHTMLFramesCollection2;
class IHTMLSelectionObject;
class IHTMLDocument2;

class IHTMLElementCollection : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F21F-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT get_length(std::int32_t* length) = 0;
    // name: an index or an id/name; null when there is none.
    [[nodiscard]] virtual HRESULT item(Variant name, Variant index, com::IDispatch** element) = 0;
    // The elements with that tag name (any case), as a collection.
    [[nodiscard]] virtual HRESULT tags(Variant tagName, com::IDispatch** collection) = 0;

  protected:
    ~IHTMLElementCollection() = default;
};

class IHTMLFramesCollection2 : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{332C4426-26CB-11D0-B483-00C04FD90119}");
    [[nodiscard]] virtual HRESULT get_length(std::int32_t* length) = 0;
    // The frame's window (IHTMLWindow2 through IDispatch).
    [[nodiscard]] virtual HRESULT item(const Variant* index, Variant* window) = 0;

  protected:
    ~IHTMLFramesCollection2() = default;
};

class IHTMLElement : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F1FF-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT get_tagName(Bstr* tag) = 0;  // upper case
    [[nodiscard]] virtual HRESULT get_parentElement(IHTMLElement** parent) = 0;
    [[nodiscard]] virtual HRESULT get_id(Bstr* id) = 0;
    [[nodiscard]] virtual HRESULT get_innerHTML(Bstr* html) = 0;
    [[nodiscard]] virtual HRESULT put_innerHTML(Bstr html) = 0;
    [[nodiscard]] virtual HRESULT get_outerHTML(Bstr* html) = 0;
    [[nodiscard]] virtual HRESULT get_innerText(Bstr* text) = 0;
    [[nodiscard]] virtual HRESULT get_offsetLeft(std::int32_t* value) = 0;
    [[nodiscard]] virtual HRESULT get_offsetTop(std::int32_t* value) = 0;
    [[nodiscard]] virtual HRESULT get_offsetWidth(std::int32_t* value) = 0;
    [[nodiscard]] virtual HRESULT get_offsetHeight(std::int32_t* value) = 0;
    [[nodiscard]] virtual HRESULT get_document(com::IDispatch** document) = 0;
    [[nodiscard]] virtual HRESULT getAttribute(Bstr name, std::int32_t flags, Variant* value) = 0;

  protected:
    ~IHTMLElement() = default;
};

class IHTMLBodyElement : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F1D8-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT createTextRange(IHTMLTxtRange** range) = 0;

  protected:
    ~IHTMLBodyElement() = default;
};

class IHTMLAnchorElement : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F1DA-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT get_href(Bstr* href) = 0;

  protected:
    ~IHTMLAnchorElement() = default;
};

// FRAME and IFRAME elements.
class IHTMLFrameBase : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F311-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT get_src(Bstr* src) = 0;

  protected:
    ~IHTMLFrameBase() = default;
};

class IHTMLWindow2 : public IHTMLFramesCollection2 {
  public:
    using Base = IHTMLFramesCollection2;
    static constexpr GUID iid = MakeGuid("{332C4427-26CB-11D0-B483-00C04FD90119}");
    // Null for a window of another origin: its document cannot be reached.
    [[nodiscard]] virtual HRESULT get_document(IHTMLDocument2** document) = 0;
    [[nodiscard]] virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
    [[nodiscard]] virtual HRESULT get_name(Bstr* name) = 0;
    // Only null is taken: it removes the page's handler.
    [[nodiscard]] virtual HRESULT put_onunload(Variant handler) = 0;

  protected:
    ~IHTMLWindow2() = default;
};

class IHTMLTxtRange : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F220-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT get_htmlText(Bstr* html) = 0;
    [[nodiscard]] virtual HRESULT get_text(Bstr* text) = 0;
    [[nodiscard]] virtual HRESULT put_text(Bstr text) = 0;
    [[nodiscard]] virtual HRESULT parentElement(IHTMLElement** parent) = 0;
    [[nodiscard]] virtual HRESULT duplicate(IHTMLTxtRange** copy) = 0;
    [[nodiscard]] virtual HRESULT inRange(IHTMLTxtRange* other, VARIANT_BOOL* inside) = 0;
    [[nodiscard]] virtual HRESULT isEqual(IHTMLTxtRange* other, VARIANT_BOOL* equal) = 0;
    [[nodiscard]] virtual HRESULT scrollIntoView(VARIANT_BOOL alignToTop) = 0;
    [[nodiscard]] virtual HRESULT collapse(VARIANT_BOOL toStart) = 0;
    // unit: "character", "word", "textedit" (any case); *moved: how far it went.
    [[nodiscard]] virtual HRESULT move(Bstr unit, std::int32_t count, std::int32_t* moved) = 0;
    [[nodiscard]] virtual HRESULT moveStart(Bstr unit, std::int32_t count, std::int32_t* moved) = 0;
    [[nodiscard]] virtual HRESULT moveEnd(Bstr unit, std::int32_t count, std::int32_t* moved) = 0;
    [[nodiscard]] virtual HRESULT select() = 0;
    [[nodiscard]] virtual HRESULT pasteHTML(Bstr html) = 0;
    [[nodiscard]] virtual HRESULT moveToElementText(IHTMLElement* element) = 0;
    [[nodiscard]] virtual HRESULT setEndPoint(Bstr how, IHTMLTxtRange* source) = 0;
    [[nodiscard]] virtual HRESULT compareEndPoints(Bstr how, IHTMLTxtRange* source,
                                                   std::int32_t* result) = 0;
    // count: characters to search, negative backwards; flags: 2 whole word, 4 match case.
    [[nodiscard]] virtual HRESULT findText(Bstr text, std::int32_t count, std::int32_t flags,
                                           VARIANT_BOOL* found) = 0;
    [[nodiscard]] virtual HRESULT getBookmark(Bstr* bookmark) = 0;
    [[nodiscard]] virtual HRESULT moveToBookmark(Bstr bookmark, VARIANT_BOOL* moved) = 0;

  protected:
    ~IHTMLTxtRange() = default;
};

// Batch forms of loops over text ranges and elements, one round trip each instead of one per
// step. The document model of the old browser has no such calls: callers keep the loops for
// objects that do not answer these interfaces.
class IHTMLTxtRangeBatch : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{84B3861E-479E-41CC-9297-9A836C129BEB}");
    // One text to replace: each occurrence of `text` (case ignored) becomes, as pasteHTML would
    // make it, prefix + (inner, or the occurrence's own HTML when inner is empty) + suffix.
    struct Replacement {
        std::u16string text;
        std::u16string prefix;
        std::u16string inner;
        std::u16string suffix;
    };
    // For each replacement in turn, from the range's start to the end of the text, the search
    // going on right behind each occurrence; `counts` gets how many of each were replaced. One
    // call, so that the page is laid out once for all of them.
    [[nodiscard]] virtual HRESULT pasteHTMLAroundEach(const std::vector<Replacement>& replacements,
                                                      std::vector<std::int32_t>* counts) = 0;
    // How many occurrences that loop would replace.
    [[nodiscard]] virtual HRESULT countText(Bstr text, std::int32_t* count) = 0;

  protected:
    ~IHTMLTxtRangeBatch() = default;
};

class IHTMLDocumentBatch : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{1819F27C-A33A-408A-A600-94999B86B4A2}");
    // Replaces every element with this tag name (any case) and id by its content.
    [[nodiscard]] virtual HRESULT unwrapElements(Bstr tagName, Bstr id, std::int32_t* count) = 0;

  protected:
    ~IHTMLDocumentBatch() = default;
};

class IHTMLSelectionObject : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F25A-98B5-11CF-BB82-00AA00BDCE0B}");
    // A text range of the selection (an empty one at the start when nothing is selected).
    [[nodiscard]] virtual HRESULT createRange(com::IDispatch** range) = 0;
    [[nodiscard]] virtual HRESULT get_type(Bstr* type) = 0;  // "None" or "Text"
    [[nodiscard]] virtual HRESULT empty() = 0;

  protected:
    ~IHTMLSelectionObject() = default;
};

class IHTMLDocument2 : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{332C4425-26CB-11D0-B483-00C04FD90119}");
    [[nodiscard]] virtual HRESULT get_all(IHTMLElementCollection** all) = 0;
    [[nodiscard]] virtual HRESULT get_body(IHTMLElement** body) = 0;
    [[nodiscard]] virtual HRESULT get_links(IHTMLElementCollection** links) = 0;
    [[nodiscard]] virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
    [[nodiscard]] virtual HRESULT get_selection(IHTMLSelectionObject** selection) = 0;
    [[nodiscard]] virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
    [[nodiscard]] virtual HRESULT get_URL(Bstr* url) = 0;
    [[nodiscard]] virtual HRESULT get_title(Bstr* title) = 0;
    // Only null is taken: it removes the page's handler.
    [[nodiscard]] virtual HRESULT put_onmousedown(Variant handler) = 0;

  protected:
    ~IHTMLDocument2() = default;
};

class IHTMLEventObj : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr GUID iid = MakeGuid("{3050F32D-98B5-11CF-BB82-00AA00BDCE0B}");
    [[nodiscard]] virtual HRESULT get_srcElement(IHTMLElement** element) = 0;
    // 0 for a press a page made itself, else 1 left, 2 right, 4 middle.
    [[nodiscard]] virtual HRESULT get_button(std::int32_t* button) = 0;
    [[nodiscard]] virtual HRESULT get_type(Bstr* type) = 0;

  protected:
    ~IHTMLEventObj() = default;
};

// The document's event interface; a sink gets onmousedown(event object).
struct HTMLDocumentEvents2 {
    static constexpr GUID iid = MakeGuid("{3050F613-98B5-11CF-BB82-00AA00BDCE0B}");
    static constexpr com::DISPID kOnMouseDown = -605;
};

}  // namespace kavo::browser
