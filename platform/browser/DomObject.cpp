/*
 * Wraps objects of a web page as COM objects and turns reads and calls of their members into page
 * bridge requests. A shared table, keyed by token and handle, holds a raw pointer to each living
 * wrapper: the constructor enters it, the destructor takes it out, and For and RefOf search it.
 * Results travel outward through GetString, GetInt, GetObject or ToVariant, and arguments travel
 * inward through ToArgument. Page objects among the results pass through For, so the same page
 * object keeps the same wrapper while that wrapper lives.
 */
#include "platform/browser/DomObject.h"

#include "platform/browser/BrowserPage.h"
#include "platform/browser/ComText.h"
#include "platform/browser/DomEvent.h"

namespace kavo::browser {

using com::ComPtr;
using com::E_FAIL;
using com::E_NOINTERFACE;
using com::E_POINTER;
using com::S_OK;

namespace {

using Key = QPair<QString, int>;

// The entries are plain pointers and hold no reference, so being in the table does not keep a
// wrapper alive.
QHash<Key, DomObject*>& Live() {
    static QHash<Key, DomObject*> live;
    return live;
}

}  // namespace

DomObject::DomObject(BrowserPage* page, const DomRef& ref) : page_(page), ref_(ref) {
    Live().insert({ref.token, ref.handle}, this);
}

DomObject::~DomObject() {
    events_.UnadviseAll();
    // Without this, For would hand out a pointer to a destroyed object.
    Live().remove({ref_.token, ref_.handle});
}

// The page argument matters only for a new wrapper. A known one keeps the page, kind and tag it
// was created with.
ComPtr<DomObject> DomObject::For(BrowserPage* page, const DomRef& ref) {
    if (!ref.IsValid()) {
        return nullptr;
    }
    if (DomObject* known = Live().value({ref.token, ref.handle})) {
        return ComPtr<DomObject>(known);
    }
    return ComPtr<DomObject>::Adopt(new DomObject(page, ref));
}

// COM gives an object one IUnknown pointer whichever interface it is asked through, so the query
// comes first and the result is compared with every living wrapper. The cost grows with the number
// of wrappers.
DomRef DomObject::RefOf(com::IUnknown* object) {
    if (object == nullptr) {
        return {};
    }
    ComPtr<com::IUnknown> identity;
    if (object->QueryInterface(com::IUnknown::iid, identity.ReleaseAndGetVoidAddress()) != S_OK) {
        return {};
    }
    for (DomObject* o : Live()) {
        // DomObject has an IUnknown under each of its interfaces, so the cast must name one path.
        // It has to be the one that QueryInterface answers with for IUnknown, or nothing would
        // match.
        if (static_cast<com::IUnknown*>(static_cast<IHTMLDocument2*>(o)) == identity.Get()) {
            return o->ref_;
        }
    }
    return {};
}

// The class inherits the interfaces of all kinds, so the base alone would answer any of them. This
// filter lets through only those that fit the kind and, for some elements, the tag: a DIV gets
// IHTMLElement but E_NOINTERFACE for IHTMLBodyElement. IUnknown must stay allowed for every kind,
// since RefOf depends on it.
HRESULT DomObject::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    const QString tag = ref_.tag.toUpper();
    bool allowed = iid == com::IUnknown::iid || iid == com::IDispatch::iid ||
                   iid == com::IDispatchMemberKinds::iid;
    if (Is("document")) {
        allowed = allowed || iid == IHTMLDocument2::iid || iid == IHTMLDocumentBatch::iid ||
                  iid == com::IConnectionPointContainer::iid;
    } else if (Is("element") || Is("node")) {
        allowed = allowed || iid == IHTMLElement::iid ||
                  (iid == IHTMLBodyElement::iid && tag == QLatin1String("BODY")) ||
                  (iid == IHTMLAnchorElement::iid &&
                   (tag == QLatin1String("A") || tag == QLatin1String("AREA"))) ||
                  (iid == IHTMLFrameBase::iid &&
                   (tag == QLatin1String("FRAME") || tag == QLatin1String("IFRAME")));
    } else if (Is("collection")) {
        allowed =
            allowed || iid == IHTMLElementCollection::iid || iid == IHTMLFramesCollection2::iid;
    } else if (Is("window")) {
        allowed = allowed || iid == IHTMLWindow2::iid || iid == IHTMLFramesCollection2::iid;
    } else if (Is("selection")) {
        allowed = allowed || iid == IHTMLSelectionObject::iid;
    } else if (Is("range")) {
        allowed = allowed || iid == IHTMLTxtRange::iid || iid == IHTMLTxtRangeBatch::iid;
    }
    if (!allowed) {
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
}

DomValue DomObject::Get(const char* name) {
    // The QPointer turns null when the page is destroyed, so a wrapper that outlives its page gets
    // a default DomValue here and does not touch the bridge.
    if (page_ == nullptr) {
        return {};
    }
    return page_->Bridge().Get(ref_, QString::fromLatin1(name));
}

DomValue DomObject::Call(const char* name, const QVariantList& args) {
    if (page_ == nullptr) {
        return {};
    }
    return page_->Bridge().Call(ref_, QString::fromLatin1(name), args);
}

// A page null gives a default Bstr with S_OK. On failure the output keeps its old value.
HRESULT DomObject::GetString(const char* name, Bstr* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    const DomValue v = Get(name);
    if (!v.Ok()) {
        return E_FAIL;
    }
    *out = v.type == DomValue::Type::Null ? Bstr() : ToBstr(v.value.toString());
    return S_OK;
}

HRESULT DomObject::GetInt(const char* name, std::int32_t* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // A value that cannot be converted to an integer comes out as 0 with S_OK.
    const DomValue v = Get(name);
    if (!v.Ok()) {
        return E_FAIL;
    }
    *out = v.value.toInt();
    return S_OK;
}

// Null or a plain value from the page gives S_OK with a null pointer, so callers must check the
// pointer as well as the result. The body is visible only here, so each further interface type
// needs its own instantiation line below or it will not link.
template <typename I>
HRESULT DomObject::GetObject(const char* name, I** out, const QVariantList& args, bool call) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    const DomValue v = call ? Call(name, args) : Get(name);
    if (!v.Ok()) {
        return E_FAIL;
    }
    if (v.type != DomValue::Type::Object) {
        return S_OK;
    }
    ComPtr<DomObject> object = For(page_.data(), v.ref);
    if (!object) {
        return E_FAIL;
    }
    // The query applies the kind filter, so an object of the wrong kind ends in E_NOINTERFACE, and
    // it gives the caller a reference that outlasts the local pointer.
    const HRESULT hr = object->QueryInterface(I::iid, reinterpret_cast<void**>(out));
    return hr == S_OK ? S_OK : hr;
}

// The kinds of object that members (DomMembers.cpp) hand out.
template HRESULT DomObject::GetObject(const char*, IHTMLDocument2**, const QVariantList&, bool);
template HRESULT DomObject::GetObject(const char*, IHTMLElement**, const QVariantList&, bool);
template HRESULT DomObject::GetObject(const char*, IHTMLElementCollection**, const QVariantList&,
                                      bool);
template HRESULT DomObject::GetObject(const char*, IHTMLFramesCollection2**, const QVariantList&,
                                      bool);
template HRESULT DomObject::GetObject(const char*, IHTMLSelectionObject**, const QVariantList&,
                                      bool);
template HRESULT DomObject::GetObject(const char*, IHTMLTxtRange**, const QVariantList&, bool);
template HRESULT DomObject::GetObject(const char*, IHTMLWindow2**, const QVariantList&, bool);
template HRESULT DomObject::GetObject(const char*, com::IDispatch**, const QVariantList&, bool);

// Null and error stay distinct: the first becomes a Null variant, the second a default one.
Variant DomObject::ToVariant(BrowserPage* page, const DomValue& value) {
    switch (value.type) {
        case DomValue::Type::Null:
            return Variant::Null();
        case DomValue::Type::Object: {
            ComPtr<DomObject> object = For(page, value.ref);
            return Variant(
                static_cast<com::IDispatch*>(static_cast<IHTMLDocument2*>(object.Get())));
        }
        case DomValue::Type::Value: {
            const QVariant& v = value.value;
            // Booleans and strings must be taken out before the number conversion, which would
            // turn true into 1 and the text "12" into 12.
            if (v.typeId() == QMetaType::Bool) {
                return Variant(v.toBool());
            }
            if (v.typeId() == QMetaType::QString) {
                return Variant(ToBstr(v.toString()));
            }
            // Whole numbers leave as integers: 12.0 becomes 12, while 12.5 stays a double.
            const double d = v.toDouble();
            if (d == static_cast<double>(static_cast<std::int32_t>(d))) {
                return Variant(static_cast<std::int32_t>(d));
            }
            return Variant(d);
        }
        case DomValue::Type::Error:
            break;
    }
    return Variant();
}

QVariant DomObject::ToArgument(const Variant& in) {
    // By-reference variants are resolved first, so the type checks below see the value itself.
    const Variant v = in.Deref();
    if (v.IsObject()) {
        // A COM object that is not a living wrapper has no page counterpart and becomes an empty
        // QVariant.
        const DomRef ref = RefOf(v.UnknownValue());
        return ref.IsValid() ? QVariant::fromValue(ref) : QVariant();
    }
    if (v.vt() == com::VT_BSTR) {
        return ToQString(v.BstrValue());
    }
    if (v.vt() == com::VT_BOOL) {
        return v.BoolValue();
    }
    if (v.vt() == com::VT_I4 || v.vt() == com::VT_UI1) {
        return v.ToInt32().value_or(0);
    }
    if (v.vt() == com::VT_R8) {
        return v.DoubleValue();
    }
    return {};
}

HRESULT DomObject::FindConnectionPoint(const GUID& iid, com::IConnectionPoint** point) {
    if (!Is("document")) {
        if (point != nullptr) {
            *point = nullptr;
        }
        return com::CONNECT_E_NOCONNECTION;
    }
    return events_.FindIn(iid, point);
}

void DomObject::FireMouseDown(std::int32_t button, const DomRef& source) {
    // With no sinks, neither a source wrapper nor an event is built.
    if (events_.SinkCount() == 0) {
        return;
    }
    ComPtr<com::IUnknown> src;
    // An invalid source leaves src null and the event still fires. The cast goes through
    // IHTMLElement, yet RefOf can recognise the pointer because it asks for the identity first.
    if (ComPtr<DomObject> s = For(page_.data(), source)) {
        src = ComPtr<com::IUnknown>(static_cast<IHTMLElement*>(s.Get()));
    }
    ComPtr<DomEvent> event = DomEvent::Make(QStringLiteral("mousedown"), button, src);
    events_.Fire(HTMLDocumentEvents2::kOnMouseDown,
                 {Variant(static_cast<com::IDispatch*>(event.Get()))});
}

}  // namespace kavo::browser
