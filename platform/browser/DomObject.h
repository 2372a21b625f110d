#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/PageBridge.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/MemberKinds.h"

namespace kavo::browser {

class BrowserPage;

// One object of a page (document, window, element, collection, text range, selection) as a COM
// object. It answers the interfaces of its kind; every call is one round trip through the page
// bridge. Once its document is gone, calls fail with E_FAIL.
class DomObject final
    : public com::ComObject<IHTMLDocument2, IHTMLElement, IHTMLBodyElement, IHTMLAnchorElement,
                            IHTMLFrameBase, IHTMLElementCollection, IHTMLWindow2,
                            IHTMLSelectionObject, IHTMLTxtRange, IHTMLTxtRangeBatch,
                            IHTMLDocumentBatch, com::IConnectionPointContainer,
                            com::IDispatchMemberKinds> {
  public:
    // The COM object of a page object: the same one while it lives (so that identities compare).
    static com::ComPtr<DomObject> For(BrowserPage* page, const DomRef& ref);
    // The page object a COM object stands for; invalid for objects of other kinds.
    static DomRef RefOf(com::IUnknown* object);

    const DomRef& Ref() const { return ref_; }
    BrowserPage* Page() const { return page_.data(); }

    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // IDispatch: members are found by name on the page object.
    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t index, com::LCID lcid, com::IUnknown** info) override;
    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID lcid,
                          com::DISPID* ids) override;
    HRESULT Invoke(com::DISPID id, com::LCID lcid, std::uint16_t flags,
                   const com::DispParams& params, Variant* result, com::ExcepInfo* excepInfo,
                   std::uint32_t* argErr) override;
    // IDispatchMemberKinds: a name of the page object is a method when the page says so, else a
    // property that can be read and written.
    HRESULT GetMemberKinds(com::DISPID id, std::uint32_t* kinds) override;

    // IHTMLDocument2
    HRESULT get_all(IHTMLElementCollection** all) override;
    HRESULT get_body(IHTMLElement** body) override;
    HRESULT get_links(IHTMLElementCollection** links) override;
    HRESULT get_frames(IHTMLFramesCollection2** frames) override;
    HRESULT get_selection(IHTMLSelectionObject** selection) override;
    HRESULT get_parentWindow(IHTMLWindow2** window) override;
    HRESULT get_URL(Bstr* url) override;
    HRESULT get_title(Bstr* title) override;
    HRESULT put_onmousedown(Variant handler) override;
    // IHTMLElement
    HRESULT get_tagName(Bstr* tag) override;
    HRESULT get_parentElement(IHTMLElement** parent) override;
    HRESULT get_id(Bstr* id) override;
    HRESULT get_innerHTML(Bstr* html) override;
    HRESULT put_innerHTML(Bstr html) override;
    HRESULT get_outerHTML(Bstr* html) override;
    HRESULT get_innerText(Bstr* text) override;
    HRESULT get_offsetLeft(std::int32_t* value) override;
    HRESULT get_offsetTop(std::int32_t* value) override;
    HRESULT get_offsetWidth(std::int32_t* value) override;
    HRESULT get_offsetHeight(std::int32_t* value) override;
    HRESULT get_document(com::IDispatch** document) override;
    HRESULT getAttribute(Bstr name, std::int32_t flags, Variant* value) override;
    // IHTMLBodyElement, IHTMLAnchorElement, IHTMLFrameBase
    HRESULT createTextRange(IHTMLTxtRange** range) override;
    HRESULT get_href(Bstr* href) override;
    HRESULT get_src(Bstr* src) override;
    // IHTMLElementCollection, IHTMLFramesCollection2 (windows count their frames)
    HRESULT get_length(std::int32_t* length) override;
    HRESULT item(Variant name, Variant index, com::IDispatch** element) override;
    HRESULT tags(Variant tagName, com::IDispatch** collection) override;
    HRESULT item(const Variant* index, Variant* window) override;
    // IHTMLWindow2
    HRESULT get_document(IHTMLDocument2** document) override;
    HRESULT get_name(Bstr* name) override;
    HRESULT put_onunload(Variant handler) override;
    // IHTMLSelectionObject
    HRESULT createRange(com::IDispatch** range) override;
    HRESULT get_type(Bstr* type) override;
    HRESULT empty() override;
    // IHTMLTxtRange
    HRESULT get_htmlText(Bstr* html) override;
    HRESULT get_text(Bstr* text) override;
    HRESULT put_text(Bstr text) override;
    HRESULT parentElement(IHTMLElement** parent) override;
    HRESULT duplicate(IHTMLTxtRange** copy) override;
    HRESULT inRange(IHTMLTxtRange* other, VARIANT_BOOL* inside) override;
    HRESULT isEqual(IHTMLTxtRange* other, VARIANT_BOOL* equal) override;
    HRESULT scrollIntoView(VARIANT_BOOL alignToTop) override;
    HRESULT collapse(VARIANT_BOOL toStart) override;
    HRESULT move(Bstr unit, std::int32_t count, std::int32_t* moved) override;
    HRESULT moveStart(Bstr unit, std::int32_t count, std::int32_t* moved) override;
    HRESULT moveEnd(Bstr unit, std::int32_t count, std::int32_t* moved) override;
    HRESULT select() override;
    HRESULT pasteHTML(Bstr html) override;
    HRESULT moveToElementText(IHTMLElement* element) override;
    HRESULT setEndPoint(Bstr how, IHTMLTxtRange* source) override;
    HRESULT compareEndPoints(Bstr how, IHTMLTxtRange* source, std::int32_t* result) override;
    HRESULT findText(Bstr text, std::int32_t count, std::int32_t flags,
                     VARIANT_BOOL* found) override;
    HRESULT getBookmark(Bstr* bookmark) override;
    HRESULT moveToBookmark(Bstr bookmark, VARIANT_BOOL* moved) override;
    // IHTMLTxtRangeBatch, IHTMLDocumentBatch
    HRESULT pasteHTMLAroundEach(const std::vector<Replacement>& replacements,
                                std::vector<std::int32_t>* counts) override;
    HRESULT countText(Bstr text, std::int32_t* count) override;
    HRESULT unwrapElements(Bstr tagName, Bstr id, std::int32_t* count) override;
    // IConnectionPointContainer: documents source HTMLDocumentEvents2.
    HRESULT FindConnectionPoint(const GUID& iid, com::IConnectionPoint** point) override;

    // Tells the document's sinks about a mouse press.
    void FireMouseDown(std::int32_t button, const DomRef& source);

    // A page value as an automation value (objects become DomObjects).
    static Variant ToVariant(BrowserPage* page, const DomValue& value);
    // An automation value as a bridge argument.
    static QVariant ToArgument(const Variant& value);

  private:
    DomObject(BrowserPage* page, const DomRef& ref);
    ~DomObject() override;

    DomValue Get(const char* name);
    DomValue Call(const char* name, const QVariantList& args = {});
    HRESULT GetString(const char* name, Bstr* out);
    HRESULT GetInt(const char* name, std::int32_t* out);
    template <typename I>
    HRESULT GetObject(const char* name, I** out, const QVariantList& args = {}, bool call = false);
    HRESULT IntOut(const DomValue& v, std::int32_t* out);
    HRESULT Move(const char* which, const Bstr& unit, std::int32_t count, std::int32_t* moved);
    bool Is(const char* kind) const { return ref_.kind == QLatin1String(kind); }

    QPointer<BrowserPage> page_;
    DomRef ref_;
    com::DispatchConnectionPoint events_{*this, HTMLDocumentEvents2::iid};
};

}  // namespace kavo::browser
