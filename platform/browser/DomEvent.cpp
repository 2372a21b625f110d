/*
 * Implements a read-only event object whose values are fixed when Make builds it. They can be read
 * through the typed getters, or late-bound by asking GetIDsOfNames for an id and passing it to
 * Invoke; both ways read the same fields. Type and button are plain copies, so reading them does
 * not involve the page.
 */
#include "platform/browser/DomEvent.h"

#include "platform/browser/ComText.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::browser {

using com::E_POINTER;
using com::S_OK;

namespace {

// Private numbers that tie GetIDsOfNames to Invoke; a new member needs an id, a row in the name
// table and a case in the switch.
constexpr com::DISPID kSrcElement = 1001;
constexpr com::DISPID kButton = 1002;
constexpr com::DISPID kType = 1003;

}  // namespace

com::ComPtr<DomEvent> DomEvent::Make(const QString& type, std::int32_t button,
                                     com::ComPtr<com::IUnknown> source) {
    com::ComPtr<DomEvent> e = com::ComPtr<DomEvent>::Adopt(new DomEvent());
    e->type_ = type;
    e->button_ = button;
    e->source_ = std::move(source);
    return e;
}

HRESULT DomEvent::GetTypeInfoCount(std::uint32_t* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT DomEvent::GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return com::E_NOTIMPL;
}

HRESULT DomEvent::GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID,
                                com::DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) {
        return E_POINTER;
    }
    static const std::pair<const char16_t*, com::DISPID> members[] = {
        {u"srcElement", kSrcElement}, {u"button", kButton}, {u"type", kType}};
    for (const auto& [name, id] : members) {
        // Case is ignored, so "SRCELEMENT" also gives 1001.
        if (com::detail::NamesEqualNoCase(name, names[0])) {
            ids[0] = id;
            return S_OK;
        }
    }
    ids[0] = com::DISPID_UNKNOWN;
    return com::DISP_E_UNKNOWNNAME;
}

HRESULT DomEvent::Invoke(com::DISPID id, com::LCID, std::uint16_t flags, const com::DispParams&,
                         Variant* result, com::ExcepInfo*, std::uint32_t*) {
    // Late-bound callers may ask for a value as a property or as a call, so either flag is
    // accepted; a pure write finds no member.
    if ((flags & (com::DISPATCH_PROPERTYGET | com::DISPATCH_METHOD)) == 0) {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    Variant value;
    switch (id) {
        case kSrcElement:
            // An event without a source reads as Null, not as an object holding a null pointer.
            value = source_ ? Variant(source_) : Variant::Null();
            break;
        case kButton:
            value = Variant(button_);
            break;
        case kType:
            value = Variant(ToBstr(type_));
            break;
        default:
            return com::DISP_E_MEMBERNOTFOUND;
    }
    if (result != nullptr) {
        *result = value;
    }
    return S_OK;
}

HRESULT DomEvent::get_srcElement(IHTMLElement** element) {
    if (element == nullptr) {
        return E_POINTER;
    }
    *element = nullptr;
    if (!source_) {
        return S_OK;
    }
    // The result stays S_OK when the source is no element, so the caller has to check the pointer,
    // which was cleared above.
    IgnoreFailure(source_->QueryInterface(IHTMLElement::iid, reinterpret_cast<void**>(element)),
                  "a source that is no element gives no element");
    return S_OK;
}

HRESULT DomEvent::get_button(std::int32_t* button) {
    if (button == nullptr) {
        return E_POINTER;
    }
    *button = button_;
    return S_OK;
}

HRESULT DomEvent::get_type(Bstr* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    *type = ToBstr(type_);
    return S_OK;
}

}  // namespace kavo::browser
