#pragma once

// How DispatchTable turns Variants into the arguments of a C++ member and back. One ArgHolder
// specialisation per parameter type a dispatch member may take.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/com/Dispatch.h"

namespace kavo::com::detail {

template <typename T>
concept Interface = std::is_base_of_v<IUnknown, T>;

// Reads a Variant into an object pointer of interface T: empty and null give nullptr.
template <typename T>
HRESULT LoadObject(const Variant& in, ComPtr<T>* out) {
    const Variant v = in.Deref();
    if (v.IsEmpty() || v.IsNull()) {
        *out = nullptr;
        return S_OK;
    }
    if (!v.IsObject()) {
        return DISP_E_TYPEMISMATCH;
    }
    IUnknown* unknown = v.UnknownValue();
    if (!unknown) {
        *out = nullptr;
        return S_OK;
    }
    if constexpr (std::is_same_v<T, IUnknown>) {
        *out = unknown;
        return S_OK;
    } else {
        return unknown->QueryInterface(T::iid, out->ReleaseAndGetVoidAddress()) == S_OK
                   ? S_OK
                   : DISP_E_TYPEMISMATCH;
    }
}

inline HRESULT LoadValue(const Variant& in, Variant* out) {
    *out = in.Deref();
    return S_OK;
}
inline HRESULT LoadValue(const Variant& in, Bstr* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_BSTR, &v);
    *out = v.BstrValue();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, std::u16string* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_BSTR, &v);
    *out = v.BstrValue().Value();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, std::int32_t* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_I4, &v);
    *out = v.IntValue();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, VARIANT_BOOL* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_BOOL, &v);
    *out = v.VariantBoolValue();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, bool* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_BOOL, &v);
    *out = v.BoolValue();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, double* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_R8, &v);
    *out = v.DoubleValue();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, Date* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_DATE, &v);
    *out = v.DateValue();
    return hr;
}
inline HRESULT LoadValue(const Variant& in, std::uint8_t* out) {
    Variant v;
    const HRESULT hr = in.ChangeType(VT_UI1, &v);
    *out = v.ByteValue();
    return hr;
}

inline Variant StoreValue(const Variant& v) {
    return v;
}
inline Variant StoreValue(const Bstr& v) {
    return Variant(v);
}
inline Variant StoreValue(const std::u16string& v) {
    return Variant(v);
}
inline Variant StoreValue(std::int32_t v) {
    return Variant(v);
}
inline Variant StoreValue(VARIANT_BOOL v) {
    return Variant(v != 0);
}
inline Variant StoreValue(bool v) {
    return Variant(v);
}
inline Variant StoreValue(double v) {
    return Variant(v);
}
inline Variant StoreValue(Date v) {
    return Variant(v);
}
inline Variant StoreValue(std::uint8_t v) {
    return Variant::Byte(v);
}

// By value or const reference: an input.
template <typename P>
struct ArgHolder {
    using V = std::remove_cvref_t<P>;
    static constexpr bool kCanBeResult = false;
    V value{};
    HRESULT Load(const Variant& in) { return LoadValue(in, &value); }
    void LoadResult() {}
    P Get() { return value; }
    void WriteBack() {}
    Variant Result() { return Variant(); }
};

// An object pointer: an input, the callee does not keep it without AddRef.
template <Interface T>
struct ArgHolder<T*> {
    static constexpr bool kCanBeResult = false;
    ComPtr<T> value;
    HRESULT Load(const Variant& in) { return LoadObject(in, std::addressof(value)); }
    void LoadResult() {}
    T* Get() { return value.Get(); }
    void WriteBack() {}
    Variant Result() { return Variant(); }
};

template <Interface T>
struct ArgHolder<const ComPtr<T>&> : ArgHolder<T*> {
    const ComPtr<T>& Get() { return this->value; }
};

// A pointer to a value: the member's result when it is the last parameter and the caller passed
// one argument less; otherwise an in/out argument written back through VT_BYREF|VT_VARIANT.
template <typename V>
requires(!Interface<V>) struct ArgHolder<V*> {
    static constexpr bool kCanBeResult = true;
    V value{};
    Variant* ref = nullptr;
    HRESULT Load(const Variant& in) {
        ref = in.RefValue();
        const HRESULT hr = LoadValue(in, &value);
        // An empty by-reference slot is an output the callee fills.
        return ref && ref->IsEmpty() ? S_OK : hr;
    }
    void LoadResult() {}
    V* Get() { return &value; }
    void WriteBack() {
        if (ref) {
            *ref = StoreValue(value);
        }
    }
    Variant Result() { return StoreValue(value); }
};

// An object out parameter: the callee stores a new reference, which the holder owns.
template <Interface T>
struct ArgHolder<T**> {
    static constexpr bool kCanBeResult = true;
    T* value = nullptr;
    Variant* ref = nullptr;
    ~ArgHolder() {
        if (value) {
            value->Release();
        }
    }
    HRESULT Load(const Variant& in) {
        ref = in.RefValue();
        ComPtr<T> initial;
        const HRESULT hr = LoadObject(in, std::addressof(initial));
        value = initial.Detach();
        return ref && ref->IsEmpty() ? S_OK : hr;
    }
    void LoadResult() {}
    // In/out: the callee releases the value it replaces, as the out-parameter rule says.
    T** Get() { return &value; }
    void WriteBack() {
        if (ref) {
            *ref = Variant(value);
        }
    }
    Variant Result() { return Variant(value); }
};

}  // namespace kavo::com::detail
