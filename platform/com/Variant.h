#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Date.h"
#include "platform/com/Hresult.h"
#include "platform/com/SafeArray.h"

namespace kavo::com {

class IDispatch;

// Variant type tags, numbered as in automation.
using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;

// The automation boolean: true is -1.
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// An automation value. Holds one of: empty, null, VT_BOOL, VT_I4, VT_R8, VT_DATE, VT_BSTR,
// VT_DISPATCH, VT_UNKNOWN, VT_ERROR (an HRESULT; DISP_E_PARAMNOTFOUND marks a missing optional
// argument), VT_UI1, VT_ARRAY|VT_UI1 (a SafeArray of bytes) and VT_BYREF|VT_VARIANT (a pointer to
// a Variant the caller owns, for arguments the callee writes back).
//
// A plain value type: copying copies strings and arrays and takes a new reference on objects;
// nothing but the by-reference pointer refers outside the value.
class Variant {
  public:
    Variant() = default;  // VT_EMPTY
    Variant(bool value) : vt_(VT_BOOL), value_(value) {}
    Variant(std::int32_t value) : vt_(VT_I4), value_(value) {}
    Variant(double value) : vt_(VT_R8), value_(value) {}
    Variant(Date value) : vt_(VT_DATE), value_(value.days) {}
    Variant(Bstr value) : vt_(VT_BSTR), value_(std::move(value)) {}
    Variant(std::u16string value) : Variant(Bstr(std::move(value))) {}
    Variant(const char16_t* value) : Variant(Bstr(value)) {}
    Variant(SafeArray value) : vt_(VT_ARRAY | VT_UI1), value_(std::move(value)) {}
    // Objects: VT_DISPATCH for an IDispatch-derived pointer, VT_UNKNOWN otherwise; null stays
    // an object-typed null.
    template <typename T>
    requires std::is_base_of_v<IUnknown, T> Variant(T* object) {
        if constexpr (std::is_base_of_v<IDispatch, T>) {
            SetDispatch(object);
        } else {
            SetUnknown(object);
        }
    }
    template <typename T>
    requires std::is_base_of_v<IUnknown, T> Variant(const ComPtr<T>& object)
        : Variant(object.Get()) {}

    static Variant Null();
    static Variant Byte(std::uint8_t value);
    static Variant Error(HRESULT code);
    static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
    // VT_BYREF|VT_VARIANT: `target` must outlive the value.
    static Variant ByRef(Variant* target);
    // Automation booleans arrive as -1/0; anything but 0 is true.
    static Variant FromVariantBool(VARIANT_BOOL value) { return Variant(value != 0); }

    VARTYPE vt() const { return vt_; }
    bool IsEmpty() const { return vt_ == VT_EMPTY; }
    bool IsNull() const { return vt_ == VT_NULL; }
    bool IsMissing() const { return vt_ == VT_ERROR && ErrorValue() == DISP_E_PARAMNOTFOUND; }
    bool IsObject() const { return vt_ == VT_DISPATCH || vt_ == VT_UNKNOWN; }
    bool IsByRef() const { return vt_ == (VT_BYREF | VT_VARIANT); }

    // Typed reads: the value when vt() is that type, otherwise a zero value. No conversion.
    bool BoolValue() const;
    VARIANT_BOOL VariantBoolValue() const { return BoolValue() ? VARIANT_TRUE : VARIANT_FALSE; }
    std::int32_t IntValue() const;        // VT_I4
    double DoubleValue() const;           // VT_R8
    Date DateValue() const;               // VT_DATE
    const Bstr& BstrValue() const;        // VT_BSTR (null string otherwise)
    HRESULT ErrorValue() const;           // VT_ERROR
    std::uint8_t ByteValue() const;       // VT_UI1
    const SafeArray* ArrayValue() const;  // VT_ARRAY|VT_UI1, else null
    Variant* RefValue() const;            // VT_BYREF|VT_VARIANT, else null
    IDispatch* DispatchValue() const;     // VT_DISPATCH (borrowed), else null
    IUnknown* UnknownValue() const;       // VT_UNKNOWN or VT_DISPATCH (borrowed), else null

    // The value itself, or for VT_BYREF|VT_VARIANT a copy of the one referred to.
    Variant Deref() const;

    // Automation coercion. Supported targets: VT_EMPTY, VT_NULL (only from null), VT_BOOL,
    // VT_I4, VT_R8, VT_DATE, VT_BSTR, VT_UI1, VT_DISPATCH, VT_UNKNOWN. By-reference values are
    // followed first. Failures: DISP_E_TYPEMISMATCH (null, objects, unparsable text),
    // DISP_E_OVERFLOW (out of range), DISP_E_BADVARTYPE (unsupported target).
    [[nodiscard]] HRESULT ChangeType(VARTYPE target, Variant* out) const;
    std::optional<std::int32_t> ToInt32() const;
    std::optional<double> ToDouble() const;
    std::optional<bool> ToBool() const;
    std::optional<Bstr> ToBstr() const;

    friend bool operator==(const Variant& a, const Variant& b);

  private:
    void SetDispatch(IDispatch* object);
    void SetUnknown(IUnknown* object);

    VARTYPE vt_ = VT_EMPTY;
    std::variant<std::monostate, bool, std::int32_t, double, Bstr, ComPtr<IUnknown>, SafeArray,
                 Variant*, std::uint8_t>
        value_;
};

}  // namespace kavo::com
