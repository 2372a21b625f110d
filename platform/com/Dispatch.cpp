/*
 * Packs arguments into the reversed form that Invoke takes, unpacks them again for the called
 * side, and wraps Invoke in helpers for calls, property gets and property puts. The helpers that
 * take a name look it up with GetDispId and go on to the ones that take an identifier. A raised
 * exception waits in a per-thread slot between RaiseDispatchException and TakeDispatchException.
 * IsSameObject compares objects by their IUnknown.
 */
#include "platform/com/Dispatch.h"

#include "platform/com/DispatchTable.h"

#include <utility>

namespace kavo::com {

DispParams DispParams::Positional(std::initializer_list<Variant> inCallOrder) {
    // The elements of an initializer_list are const, so they are copied once here; the vector
    // overload then moves them.
    return Positional(std::vector<Variant>(inCallOrder));
}

DispParams DispParams::Positional(std::vector<Variant> inCallOrder) {
    DispParams p;
    // f(a, b, c) is stored as c, b, a.
    p.args.assign(std::make_move_iterator(inCallOrder.rbegin()),
                  std::make_move_iterator(inCallOrder.rend()));
    return p;
}

DispParams DispParams::PropertyPut(Variant value, std::vector<Variant> indexesInCallOrder) {
    DispParams p = Positional(std::move(indexesInCallOrder));
    // Named arguments come first in args, so the value must be at index 0 to match namedArgs[0].
    // Value v with indexes i, j is stored as v, j, i.
    p.args.insert(p.args.begin(), std::move(value));
    p.namedArgs.push_back(DISPID_PROPERTYPUT);
    return p;
}

namespace {
thread_local std::optional<ExcepInfo> pendingException;
}  // namespace

HRESULT RaiseDispatchException(HRESULT scode, Bstr description, Bstr source) {
    ExcepInfo info;
    // A success code becomes E_FAIL, so a stored exception never reports success. The caller of
    // the member sees DISP_E_EXCEPTION either way.
    info.scode = FAILED(scode) ? scode : E_FAIL;
    info.description = std::move(description);
    info.source = std::move(source);
    // Replaces an exception on this thread that nobody has taken yet.
    pendingException = std::move(info);
    return DISP_E_EXCEPTION;
}

std::optional<ExcepInfo> TakeDispatchException() {
    // Empties the slot, so a second call returns nullopt until something is raised again.
    return std::exchange(pendingException, std::nullopt);
}

// Two interface pointers to one object may differ in address, but COM requires its IUnknown answer
// to be the same each time. Two nulls count as the same object, one null does not, and a failed
// query gives false.
bool IsSameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) {
        return a == b;
    }
    ComPtr<IUnknown> ua;
    ComPtr<IUnknown> ub;
    if (a->QueryInterface(IUnknown::iid, ua.ReleaseAndGetVoidAddress()) != S_OK ||
        b->QueryInterface(IUnknown::iid, ub.ReleaseAndGetVoidAddress()) != S_OK) {
        return false;
    }
    return ua.Get() == ub.Get();
}

namespace detail {

// Folds only A to Z: "Name" equals "NAME", but accented letters must match in case.
bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Fills out with pointers into params.args, so params must outlive them and stay unchanged.
HRESULT CallOrderArgs(const DispParams& params, bool put, std::vector<const Variant*>* out) {
    out->clear();
    // Also guarantees that args[0] exists for a put, which has exactly one named argument.
    if (params.namedArgs.size() > params.args.size()) {
        return E_INVALIDARG;
    }
    if (put) {
        if (params.namedArgs.size() != 1 || params.namedArgs[0] != DISPID_PROPERTYPUT) {
            return params.namedArgs.empty() ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
        }
    } else if (!params.namedArgs.empty()) {
        return DISP_E_NONAMEDARGS;
    }
    const std::size_t named = params.namedArgs.size();
    // Walks backwards and stops before the named arguments. For a put stored as v, j, i it pushes
    // i, then j; v follows below, so the value comes last.
    for (std::size_t i = params.args.size(); i > named; --i) {
        out->push_back(&params.args[i - 1]);
    }
    if (put) {
        out->push_back(&params.args[0]);
    }
    return S_OK;
}

}  // namespace detail

HRESULT GetDispId(IDispatch* object, std::u16string_view name, DISPID* id) {
    if (!object || !id) {
        return E_POINTER;
    }
    // GetIDsOfNames takes a pointer to a std::u16string, so the view is copied into one.
    const std::u16string text(name);
    return object->GetIDsOfNames(&text, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT CallMethod(IDispatch* object, DISPID id, std::vector<Variant> args, Variant* result) {
    if (!object) {
        return E_POINTER;
    }
    // With no ExcepInfo or argErr passed, a failure comes back as its HRESULT alone.
    return object->Invoke(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                          DispParams::Positional(std::move(args)), result, nullptr, nullptr);
}

HRESULT CallMethod(IDispatch* object, std::u16string_view name, std::vector<Variant> args,
                   Variant* result) {
    DISPID id = DISPID_UNKNOWN;
    // GetDispId also rejects a null object, so there is no separate check here.
    if (const HRESULT hr = GetDispId(object, name, &id); FAILED(hr)) {
        return hr;
    }
    return CallMethod(object, id, std::move(args), result);
}

HRESULT GetProperty(IDispatch* object, DISPID id, Variant* result, std::vector<Variant> indexes) {
    if (!object) {
        return E_POINTER;
    }
    return object->Invoke(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                          DispParams::Positional(std::move(indexes)), result, nullptr, nullptr);
}

HRESULT GetProperty(IDispatch* object, std::u16string_view name, Variant* result,
                    std::vector<Variant> indexes) {
    DISPID id = DISPID_UNKNOWN;
    if (const HRESULT hr = GetDispId(object, name, &id); FAILED(hr)) {
        return hr;
    }
    return GetProperty(object, id, result, std::move(indexes));
}

HRESULT PutProperty(IDispatch* object, DISPID id, Variant value) {
    if (!object) {
        return E_POINTER;
    }
    // No indexes are passed, so args holds just the value, named DISPID_PROPERTYPUT as
    // CallOrderArgs demands of a put.
    return object->Invoke(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                          DispParams::PropertyPut(std::move(value)), nullptr, nullptr, nullptr);
}

HRESULT PutProperty(IDispatch* object, std::u16string_view name, Variant value) {
    DISPID id = DISPID_UNKNOWN;
    if (const HRESULT hr = GetDispId(object, name, &id); FAILED(hr)) {
        return hr;
    }
    return PutProperty(object, id, std::move(value));
}

}  // namespace kavo::com
