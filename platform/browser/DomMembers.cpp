// The typed members of the document objects and their late-bound IDispatch.
#include <QHash>
#include <QStringList>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/ComText.h"
#include "platform/browser/DomObject.h"
#include "platform/com/DispatchTable.h"

namespace kavo::browser {

using com::E_FAIL;
using com::E_POINTER;
using com::S_OK;

namespace {

// Names get process-wide identifiers on first use, so that a script's GetIDsOfNames and Invoke
// meet on the page object's member of that name.
QStringList& Names() {
    // Entries are appended and not removed or reordered, because an identifier already handed out
    // is a position in this list.
    static QStringList names;
    return names;
}

// A name's identifier is this base plus its position: the third name gets 10002. The base keeps
// names clear of DISPID_VALUE, which is 0.
constexpr com::DISPID kFirstNameId = 10000;

// Turns a bridge answer into a result code for members that return nothing; the value itself is
// dropped.
HRESULT PutBack(const DomValue& v) {
    return v.Ok() ? S_OK : E_FAIL;
}

// COM's true is -1, so the test is for non-zero, and the page gets a real boolean instead of a
// number.
QVariant Bool(VARIANT_BOOL b) {
    return QVariant(b != 0);
}

}  // namespace

HRESULT DomObject::GetTypeInfoCount(std::uint32_t* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT DomObject::GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    // Together with the count of 0 this tells callers to work through GetIDsOfNames and Invoke.
    return com::E_NOTIMPL;
}

// Gives an identifier to whatever name is asked for, without asking the page whether it has such a
// member; a wrong name shows up later, in GetMemberKinds or Invoke. The comparison respects case,
// so "body" and "Body" get two identifiers.
HRESULT DomObject::GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID,
                                 com::DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) {
        return E_POINTER;
    }
    const QString name =
        QString::fromUtf16(names[0].data(), static_cast<qsizetype>(names[0].size()));
    QStringList& known = Names();
    qsizetype index = known.indexOf(name);
    if (index < 0) {
        known << name;
        index = known.size() - 1;
    }
    ids[0] = kFirstNameId + static_cast<com::DISPID>(index);
    // Further names would be those of arguments, which are not supported. They get DISPID_UNKNOWN
    // and the call reports an unknown name, though ids[0] is still filled in.
    for (std::uint32_t i = 1; i < count; ++i) {
        ids[i] = com::DISPID_UNKNOWN;
    }
    return count == 1 ? S_OK : com::DISP_E_UNKNOWNNAME;
}

// Tells a late-bound caller whether a member is to be called or read and written, which the
// identifier alone does not show. The page itself is asked, so the answer fits this object and not
// just the name.
HRESULT DomObject::GetMemberKinds(com::DISPID id, std::uint32_t* kinds) {
    if (kinds == nullptr) {
        return E_POINTER;
    }
    *kinds = 0;
    if (page_ == nullptr) {
        return E_FAIL;
    }
    // The default member stands for "item" in Invoke, so it is answered here without a question to
    // the page.
    if (id == com::DISPID_VALUE) {
        *kinds = com::kMemberCanCall | com::kMemberCanGet;
        return S_OK;
    }
    // With three names known, 10000 to 10002 pass and 10003 is refused. Without the check
    // Names().at would read outside the list.
    if (id < kFirstNameId || id - kFirstNameId >= Names().size()) {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    const DomValue kind = page_->Bridge().Kind(ref_, Names().at(id - kFirstNameId));
    if (!kind.Ok()) {
        return E_FAIL;
    }
    *kinds = kind.value.toString() == QLatin1String("call")
                 ? com::kMemberCanCall
                 : com::kMemberCanGet | com::kMemberCanPut;
    return S_OK;
}

// Runs a late-bound access: finds the name behind the identifier, puts the arguments in order,
// then writes, calls or reads through the page's bridge depending on the flags. A write is tested
// first, and a read is what remains when there is neither a call flag nor an argument.
HRESULT DomObject::Invoke(com::DISPID id, com::LCID, std::uint16_t flags,
                          const com::DispParams& params, Variant* result, com::ExcepInfo*,
                          std::uint32_t*) {
    if (page_ == nullptr) {
        return E_FAIL;
    }
    QString name;
    if (id == com::DISPID_VALUE) {
        name = QStringLiteral("item");  // all(3), frames(0)
    } else if (id >= kFirstNameId && id - kFirstNameId < Names().size()) {
        name = Names().at(id - kFirstNameId);
    } else {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    QVariantList args;
    // DispParams holds the arguments last first, as COM does: f(1, 2) arrives as {2, 1}. Walking
    // backwards restores the order the page expects.
    for (auto it = params.args.rbegin(); it != params.args.rend(); ++it) {
        args << ToArgument(*it);
    }
    PageBridge& bridge = page_->Bridge();
    DomValue value;
    if ((flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) != 0) {
        // The new value is the last argument after the reversal. Without arguments the index is
        // -1, for which value() returns an empty QVariant instead of failing.
        value = bridge.Set(ref_, name, args.value(args.size() - 1));
    } else if ((flags & com::DISPATCH_METHOD) != 0 || !args.isEmpty()) {
        // Arguments force a call even under a plain property read, which is how frames(0) reaches
        // "item" with the argument 0.
        value = bridge.Call(ref_, name, args);
        // Some script engines set both flags when they cannot tell a read from a call. For x =
        // doc.title the call fails on a property, and the name is then read. With arguments there
        // is no second try, as a read could not carry them.
        if (!value.Ok() && (flags & com::DISPATCH_PROPERTYGET) != 0 && args.isEmpty()) {
            value = bridge.Get(ref_, name);
        }
    } else {
        value = bridge.Get(ref_, name);
    }
    // Each failure of the bridge ends as this one code, so a caller cannot tell a missing member
    // from a call that failed.
    if (!value.Ok()) {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    // A caller that does not want the value passes null; the access has taken place all the same.
    if (result != nullptr) {
        *result = ToVariant(page_.data(), value);
    }
    return S_OK;
}

// IHTMLDocument2
HRESULT DomObject::get_all(IHTMLElementCollection** all) {
    return GetObject("all", all);
}
HRESULT DomObject::get_body(IHTMLElement** body) {
    return GetObject("body", body);
}
HRESULT DomObject::get_links(IHTMLElementCollection** links) {
    return GetObject("links", links);
}
HRESULT DomObject::get_frames(IHTMLFramesCollection2** frames) {
    return GetObject("frames", frames);
}
HRESULT DomObject::get_selection(IHTMLSelectionObject** s) {
    return GetObject("selection", s);
}
HRESULT DomObject::get_parentWindow(IHTMLWindow2** w) {
    return GetObject("parentWindow", w);
}
HRESULT DomObject::get_URL(Bstr* url) {
    return GetString("URL", url);
}
HRESULT DomObject::get_title(Bstr* title) {
    return GetString("title", title);
}
HRESULT DomObject::put_onmousedown(Variant handler) {
    if (page_ == nullptr ||
        !(handler.IsNull() || handler.IsEmpty() || handler.Deref().IsObject())) {
        return com::E_INVALIDARG;
    }
    return PutBack(page_->Bridge().Set(ref_, QStringLiteral("onmousedown"), QVariant()));
}

// IHTMLElement
HRESULT DomObject::get_tagName(Bstr* tag) {
    return GetString("tagName", tag);
}
HRESULT DomObject::get_parentElement(IHTMLElement** p) {
    return GetObject("parentElement", p);
}
HRESULT DomObject::get_id(Bstr* id) {
    return GetString("id", id);
}
HRESULT DomObject::get_innerHTML(Bstr* html) {
    return GetString("innerHTML", html);
}
// Goes to the bridge directly, so it has to check for a missing page itself before page_ is
// dereferenced.
HRESULT DomObject::put_innerHTML(Bstr html) {
    return page_ == nullptr
               ? E_FAIL
               : PutBack(page_->Bridge().Set(ref_, QStringLiteral("innerHTML"), ToQString(html)));
}
HRESULT DomObject::get_outerHTML(Bstr* html) {
    return GetString("outerHTML", html);
}
HRESULT DomObject::get_innerText(Bstr* text) {
    return GetString("innerText", text);
}
HRESULT DomObject::get_offsetLeft(std::int32_t* v) {
    return GetInt("offsetLeft", v);
}
HRESULT DomObject::get_offsetTop(std::int32_t* v) {
    return GetInt("offsetTop", v);
}
HRESULT DomObject::get_offsetWidth(std::int32_t* v) {
    return GetInt("offsetWidth", v);
}
HRESULT DomObject::get_offsetHeight(std::int32_t* v) {
    return GetInt("offsetHeight", v);
}
HRESULT DomObject::get_document(com::IDispatch** d) {
    return GetObject("document", d);
}
HRESULT DomObject::getAttribute(Bstr name, std::int32_t, Variant* value) {
    // Checked before the page is asked, so a null output costs no round trip.
    if (value == nullptr) {
        return E_POINTER;
    }
    const DomValue v = Call("getAttribute", {ToQString(name)});
    if (!v.Ok()) {
        return E_FAIL;
    }
    *value = ToVariant(page_.data(), v);
    return S_OK;
}
// The final true is passed where the page's member is a method; plain properties such as "body"
// leave it out. The empty braces are its argument list.
HRESULT DomObject::createTextRange(IHTMLTxtRange** r) {
    return GetObject("createTextRange", r, {}, true);
}
HRESULT DomObject::get_href(Bstr* href) {
    return GetString("href", href);
}
HRESULT DomObject::get_src(Bstr* src) {
    return GetString("src", src);
}

// Collections
HRESULT DomObject::get_length(std::int32_t* length) {
    return GetInt("length", length);
}
HRESULT DomObject::item(Variant name, Variant, com::IDispatch** element) {
    return GetObject("item", element, {ToArgument(name)}, true);
}
HRESULT DomObject::tags(Variant tagName, com::IDispatch** collection) {
    return GetObject("tags", collection, {ToArgument(tagName)}, true);
}
HRESULT DomObject::item(const Variant* index, Variant* window) {
    // Both arguments are pointers here, unlike in the collection's item above, and index is
    // dereferenced for the call, so both are tested first.
    if (index == nullptr || window == nullptr) {
        return E_POINTER;
    }
    const DomValue v = Call("item", {ToArgument(*index)});
    if (!v.Ok()) {
        return E_FAIL;
    }
    *window = ToVariant(page_.data(), v);
    return S_OK;
}

// IHTMLWindow2
HRESULT DomObject::get_document(IHTMLDocument2** d) {
    return GetObject("document", d);
}
HRESULT DomObject::get_name(Bstr* name) {
    return GetString("name", name);
}
HRESULT DomObject::put_onunload(Variant handler) {
    if (page_ == nullptr ||
        !(handler.IsNull() || handler.IsEmpty() || handler.Deref().IsObject())) {
        return com::E_INVALIDARG;
    }
    return PutBack(page_->Bridge().Set(ref_, QStringLiteral("onunload"), QVariant()));
}

// IHTMLSelectionObject
HRESULT DomObject::createRange(com::IDispatch** r) {
    return GetObject("createRange", r, {}, true);
}
// Reads the kind of the selection; the event object has a get_type of its own in another class.
HRESULT DomObject::get_type(Bstr* type) {
    return GetString("type", type);
}
HRESULT DomObject::empty() {
    return PutBack(Call("empty"));
}

// IHTMLTxtRange
HRESULT DomObject::get_htmlText(Bstr* html) {
    return GetString("htmlText", html);
}
HRESULT DomObject::get_text(Bstr* text) {
    return GetString("text", text);
}
HRESULT DomObject::put_text(Bstr text) {
    return page_ == nullptr
               ? E_FAIL
               : PutBack(page_->Bridge().Set(ref_, QStringLiteral("text"), ToQString(text)));
}
// On a range parentElement is a method, while on an element it is a property, hence the true here
// and not in get_parentElement.
HRESULT DomObject::parentElement(IHTMLElement** p) {
    return GetObject("parentElement", p, {}, true);
}
HRESULT DomObject::duplicate(IHTMLTxtRange** copy) {
    return GetObject("duplicate", copy, {}, true);
}

namespace {
// Shared ending of the members that answer yes or no. The call to the page is an argument, so it
// has already run when out is tested: findText with a null found still searches and then returns
// E_POINTER. On E_FAIL the output is left as it was, so a failure is not mistaken for "no".
HRESULT BoolOut(const DomValue& v, VARIANT_BOOL* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (!v.Ok()) {
        return E_FAIL;
    }
    *out = v.value.toBool() ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return S_OK;
}
}  // namespace

HRESULT DomObject::inRange(IHTMLTxtRange* other, VARIANT_BOOL* inside) {
    // The page cannot use a COM pointer, so the other range goes over as the reference that RefOf
    // finds for it.
    return BoolOut(Call("inRange", {QVariant::fromValue(RefOf(other))}), inside);
}
HRESULT DomObject::isEqual(IHTMLTxtRange* other, VARIANT_BOOL* equal) {
    return BoolOut(Call("isEqual", {QVariant::fromValue(RefOf(other))}), equal);
}
HRESULT DomObject::scrollIntoView(VARIANT_BOOL top) {
    return PutBack(Call("scrollIntoView", {Bool(top)}));
}
HRESULT DomObject::collapse(VARIANT_BOOL toStart) {
    return PutBack(Call("collapse", {Bool(toStart)}));
}
// Common body of move, moveStart and moveEnd, which differ in the page member they name. What is
// stored is the number the page answers, which need not equal count.
HRESULT DomObject::Move(const char* which, const Bstr& unit, std::int32_t count,
                        std::int32_t* moved) {
    const DomValue v = Call(which, {ToQString(unit), count});
    if (!v.Ok()) {
        return E_FAIL;
    }
    // Unlike the yes-or-no members, the output is optional here: null still moves the range and
    // returns S_OK.
    if (moved != nullptr) {
        *moved = v.value.toInt();
    }
    return S_OK;
}
HRESULT DomObject::move(Bstr unit, std::int32_t count, std::int32_t* moved) {
    return Move("move", unit, count, moved);
}
HRESULT DomObject::moveStart(Bstr unit, std::int32_t count, std::int32_t* moved) {
    return Move("moveStart", unit, count, moved);
}
HRESULT DomObject::moveEnd(Bstr unit, std::int32_t count, std::int32_t* moved) {
    return Move("moveEnd", unit, count, moved);
}
HRESULT DomObject::select() {
    return PutBack(Call("select"));
}
HRESULT DomObject::pasteHTML(Bstr html) {
    return PutBack(Call("pasteHTML", {ToQString(html)}));
}
HRESULT DomObject::moveToElementText(IHTMLElement* element) {
    return PutBack(Call("moveToElementText", {QVariant::fromValue(RefOf(element))}));
}
HRESULT DomObject::setEndPoint(Bstr how, IHTMLTxtRange* source) {
    return PutBack(Call("setEndPoint", {ToQString(how), QVariant::fromValue(RefOf(source))}));
}
HRESULT DomObject::compareEndPoints(Bstr how, IHTMLTxtRange* source, std::int32_t* result) {
    // The comparison runs before result is tested, so a null output is reported after the page was
    // asked.
    const DomValue v =
        Call("compareEndPoints", {ToQString(how), QVariant::fromValue(RefOf(source))});
    if (result == nullptr) {
        return E_POINTER;
    }
    if (!v.Ok()) {
        return E_FAIL;
    }
    *result = v.value.toInt();
    return S_OK;
}
HRESULT DomObject::findText(Bstr text, std::int32_t count, std::int32_t flags,
                            VARIANT_BOOL* found) {
    return BoolOut(Call("findText", {ToQString(text), count, flags}), found);
}
// The bookmark is a text made by the page. It is passed on unchanged, and moveToBookmark hands it
// back in the same form.
HRESULT DomObject::getBookmark(Bstr* bookmark) {
    if (bookmark == nullptr) {
        return E_POINTER;
    }
    const DomValue v = Call("getBookmark");
    if (!v.Ok()) {
        return E_FAIL;
    }
    *bookmark = ToBstr(v.value.toString());
    return S_OK;
}
HRESULT DomObject::moveToBookmark(Bstr bookmark, VARIANT_BOOL* moved) {
    return BoolOut(Call("moveToBookmark", {ToQString(bookmark)}), moved);
}

// The counterpart of BoolOut for numbers: a null output gives E_POINTER, a failed call E_FAIL with
// the output untouched. An answer that cannot be read as a number is stored as 0.
HRESULT DomObject::IntOut(const DomValue& v, std::int32_t* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (!v.Ok()) {
        return E_FAIL;
    }
    *out = v.value.toInt();
    return S_OK;
}

// IHTMLTxtRangeBatch, IHTMLDocumentBatch
HRESULT DomObject::pasteHTMLAroundEach(const std::vector<Replacement>& replacements,
                                       std::vector<std::int32_t>* counts) {
    if (counts == nullptr) {
        return E_POINTER;
    }
    // Emptied before the page is asked, so that a failed call does not leave counts of an earlier
    // one.
    counts->clear();
    const auto q = [](const std::u16string& s) {
        return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
    };
    QVariantList list;
    for (const Replacement& r : replacements) {
        // One replacement becomes a list of four texts whose meaning lies in their order, so the
        // order has to agree with what the page's side reads.
        list << QVariant(QStringList{q(r.text), q(r.prefix), q(r.inner), q(r.suffix)});
    }
    // Wrapping the list in a QVariant makes it a single argument; unwrapped, the replacements
    // could be taken as the argument list itself.
    const DomValue v = Call("pasteHTMLAroundEach", {QVariant(list)});
    if (!v.Ok()) {
        return E_FAIL;
    }
    // The counts come back as one text: "3,0,12".
    for (const QString& n : v.value.toString().split(u',', Qt::SkipEmptyParts)) {
        counts->push_back(n.toInt());
    }
    // One count is due for each replacement: "3,0,12" fits three and fails for four. With no
    // replacements an empty answer gives no parts, and 0 equals 0. On a mismatch the counts
    // already read stay in the vector.
    return counts->size() == replacements.size() ? S_OK : E_FAIL;
}
HRESULT DomObject::countText(Bstr text, std::int32_t* count) {
    return IntOut(Call("countText", {ToQString(text)}), count);
}
HRESULT DomObject::unwrapElements(Bstr tagName, Bstr id, std::int32_t* count) {
    // Tag name and id travel as plain texts and the page does the matching; the number it returns
    // is handed out through IntOut.
    return IntOut(Call("unwrapElements", {ToQString(tagName), ToQString(id)}), count);
}

}  // namespace kavo::browser
