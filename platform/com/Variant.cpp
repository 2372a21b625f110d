/*
 * Implements the automation value: a type tag beside a std::variant that stores the data. Several
 * tags share one storage type (VT_R8 and VT_DATE a double, VT_I4 and VT_ERROR an integer, both
 * object types one ComPtr), so the tag must be checked before the storage is read, as the typed
 * reads do. ChangeType does the coercion: it follows references, asks an object for its value
 * property, and takes numbers through NumericValue as a double before narrowing them. The To...
 * methods wrap it and turn a failure into nullopt.
 */
#include "platform/com/Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/text/AsciiText.h"

namespace kavo::com {

namespace {

// Text to number as automation reads it: optional surrounding blanks, C-locale decimal or
// floating-point text; "&H" hexadecimal is left to the script engines.
std::optional<double> ParseNumber(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) {
            return std::nullopt;
        }
        narrow.push_back(static_cast<char>(c));
    }
    narrow = std::string(kavo::text::TrimAscii(narrow));
    if (narrow.empty()) {
        return std::nullopt;
    }
    // This keeps out forms that strtod would accept but automation text should not yield here,
    // such as "0x10", "inf" and "nan". It also rejects "1,000".
    if (narrow.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const double value = std::strtod(narrow.c_str(), &end);
    // The whole text must be consumed: "1-2" passes the character test, but strtod stops at the
    // second sign. "1e999" fails through ERANGE.
    if (end != narrow.c_str() + narrow.size() || errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

// Only a is folded, so b must be given in lower case.
bool EqualsNoCase(const std::u16string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != static_cast<char16_t>(b[i])) {
            return false;
        }
    }
    // The loop ends with the shorter text; both must have ended here, or "tru" would match "true".
    return i == a.size() && !b[i];
}

// Copies each char to one UTF-16 unit, which is right for ASCII only. The callers here pass
// formatted numbers and dates.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::u16string FormatDouble(double value) {
    char text[40];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". Large values
    // switch to an exponent, so 1e20 gives "1E+20".
    std::snprintf(text, sizeof text, "%.15G", value);
    return Widen(text);
}

std::u16string FormatDate(Date date) {
    const std::optional<CalendarTime> t = CalendarTimeFromDate(date);
    if (!t) {
        // A day count outside the calendar is still shown, as a plain number.
        return FormatDouble(date.days);
    }
    char text[40];
    const bool hasTime = t->hour != 0 || t->minute != 0 || t->second != 0;
    // A whole day count prints as a date alone, and so does a fraction too small to show in hour,
    // minute or second. A value within one day of zero that has a time prints as the time alone;
    // the rest print both.
    if (date.days == std::trunc(date.days) || !hasTime) {
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", t->year, t->month, t->day);
    } else if (date.days > -1.0 && date.days < 1.0) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", t->hour, t->minute, t->second);
    } else {
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %d:%02d:%02d", t->year, t->month, t->day,
                      t->hour, t->minute, t->second);
    }
    return Widen(text);
}

// Rounds half to even, as automation does when it makes an integer of a real.
double RoundEven(double value) {
    // nearbyint follows the current rounding mode, whose default is to nearest with ties to even:
    // 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(value);
}

// The numeric value of a scalar source, or the failure.
HRESULT NumericValue(const Variant& v, double* out) {
    switch (v.vt()) {
        case VT_EMPTY:
            *out = 0;
            return S_OK;
        // True counts as -1, as in VARIANT_BOOL, so it becomes the integer -1 and not 1.
        case VT_BOOL:
            *out = v.BoolValue() ? -1 : 0;
            return S_OK;
        case VT_I4:
            *out = v.IntValue();
            return S_OK;
        case VT_R8:
            *out = v.DoubleValue();
            return S_OK;
        case VT_DATE:
            *out = v.DateValue().days;
            return S_OK;
        case VT_UI1:
            *out = v.ByteValue();
            return S_OK;
        case VT_BSTR: {
            const std::optional<double> n = ParseNumber(v.BstrValue().Value());
            if (!n) {
                return DISP_E_TYPEMISMATCH;
            }
            *out = *n;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

Variant Variant::Null() {
    Variant v;
    v.vt_ = VT_NULL;
    return v;
}

// A named factory is needed because a std::uint8_t passed to the constructors would promote to int
// and become VT_I4.
Variant Variant::Byte(std::uint8_t value) {
    Variant v;
    v.vt_ = VT_UI1;
    v.value_ = value;
    return v;
}

Variant Variant::Error(HRESULT code) {
    Variant v;
    v.vt_ = VT_ERROR;
    v.value_ = static_cast<std::int32_t>(code);
    return v;
}

Variant Variant::ByRef(Variant* target) {
    Variant v;
    v.vt_ = VT_BYREF | VT_VARIANT;
    v.value_ = target;
    return v;
}

// Stored as IUnknown so that both object types share one ComPtr alternative. It is defined here
// because the upcast needs the full IDispatch type, which the header only forward-declares.
void Variant::SetDispatch(IDispatch* object) {
    vt_ = VT_DISPATCH;
    value_ = ComPtr<IUnknown>(static_cast<IUnknown*>(object));
}

void Variant::SetUnknown(IUnknown* object) {
    vt_ = VT_UNKNOWN;
    value_ = ComPtr<IUnknown>(object);
}

bool Variant::BoolValue() const {
    return vt_ == VT_BOOL && std::get<bool>(value_);
}

std::int32_t Variant::IntValue() const {
    return vt_ == VT_I4 ? std::get<std::int32_t>(value_) : 0;
}

double Variant::DoubleValue() const {
    return vt_ == VT_R8 ? std::get<double>(value_) : 0.0;
}

Date Variant::DateValue() const {
    return Date{vt_ == VT_DATE ? std::get<double>(value_) : 0.0};
}

const Bstr& Variant::BstrValue() const {
    // A static, so that the reference returned for a value of another type stays valid.
    static const Bstr null;
    return vt_ == VT_BSTR ? std::get<Bstr>(value_) : null;
}

HRESULT Variant::ErrorValue() const {
    return vt_ == VT_ERROR ? std::get<std::int32_t>(value_) : S_OK;
}

std::uint8_t Variant::ByteValue() const {
    return vt_ == VT_UI1 ? std::get<std::uint8_t>(value_) : 0;
}

const SafeArray* Variant::ArrayValue() const {
    // The pointer leads into this value's own storage, so it holds only until the value is changed
    // or destroyed.
    return vt_ == (VT_ARRAY | VT_UI1) ? &std::get<SafeArray>(value_) : nullptr;
}

Variant* Variant::RefValue() const {
    return IsByRef() ? std::get<Variant*>(value_) : nullptr;
}

IDispatch* Variant::DispatchValue() const {
    // The downcast is valid because SetDispatch, which stored an IDispatch pointer, goes with this
    // tag.
    return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(std::get<ComPtr<IUnknown>>(value_).Get())
                              : nullptr;
}

IUnknown* Variant::UnknownValue() const {
    return IsObject() ? std::get<ComPtr<IUnknown>>(value_).Get() : nullptr;
}

Variant Variant::Deref() const {
    const Variant* v = this;
    // A chain of references ends at a value; a bound keeps a cycle from looping.
    for (int depth = 0; v->IsByRef() && depth < 16; ++depth) {
        // A reference to nothing reads as VT_EMPTY.
        if (!v->RefValue()) {
            return Variant();
        }
        v = v->RefValue();
    }
    // Still a reference after 16 hops means a cycle or an overlong chain; both read as VT_EMPTY.
    return v->IsByRef() ? Variant() : *v;
}

// Reads only the copy in src after this point, so out may be this very value. A failure leaves
// *out unchanged.
HRESULT Variant::ChangeType(VARTYPE target, Variant* out) const {
    if (!out) {
        return E_POINTER;
    }
    Variant src = Deref();
    // Comes first so that null to VT_NULL succeeds before null is refused below, and so that
    // strings, arrays and errors pass through as their own type.
    if (src.vt() == target) {
        *out = std::move(src);
        return S_OK;
    }
    if (target == VT_EMPTY) {
        *out = Variant();
        return S_OK;
    }
    if (src.IsNull() || target == VT_NULL) {
        return DISP_E_TYPEMISMATCH;
    }
    // An object converts to a scalar through its value property.
    if (src.vt() == VT_DISPATCH && target != VT_UNKNOWN) {
        IDispatch* object = src.DispatchValue();
        if (!object) {
            return DISP_E_TYPEMISMATCH;
        }
        Variant value;
        const HRESULT hr = object->Invoke(DISPID_VALUE, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                          DispParams{}, &value, nullptr, nullptr);
        // The object's own error code is replaced by a type mismatch, and a property that returns
        // another object is refused.
        if (FAILED(hr) || value.IsObject()) {
            return DISP_E_TYPEMISMATCH;
        }
        return value.ChangeType(target, out);
    }
    switch (target) {
        case VT_I4: {
            double n = 0;
            if (const HRESULT hr = NumericValue(src, &n); FAILED(hr)) {
                return hr;
            }
            // Rounding comes before the range check: 2147483647.4 becomes 2147483647 and fits,
            // while 2147483647.5 rounds to 2147483648 and overflows.
            n = RoundEven(n);
            // Written as a negated "in range" so that NaN, which fails every comparison, is also
            // refused; casting it or an out-of-range double to an integer is undefined.
            if (!(n >= std::numeric_limits<std::int32_t>::min() &&
                  n <= std::numeric_limits<std::int32_t>::max())) {
                return DISP_E_OVERFLOW;
            }
            *out = Variant(static_cast<std::int32_t>(n));
            return S_OK;
        }
        case VT_UI1: {
            double n = 0;
            if (const HRESULT hr = NumericValue(src, &n); FAILED(hr)) {
                return hr;
            }
            n = RoundEven(n);
            // After rounding, 255.4 fits as 255 and 255.5 overflows as 256.
            if (!(n >= 0 && n <= 255)) {
                return DISP_E_OVERFLOW;
            }
            *out = Byte(static_cast<std::uint8_t>(n));
            return S_OK;
        }
        case VT_R8:
        case VT_DATE: {
            double n = 0;
            if (const HRESULT hr = NumericValue(src, &n); FAILED(hr)) {
                return hr;
            }
            if (target == VT_DATE) {
                // Text reaches this point only as a day count such as "1.5"; "2020/01/02" has
                // already failed in ParseNumber.
                if (!CalendarTimeFromDate(Date{n})) {
                    return DISP_E_OVERFLOW;
                }
                *out = Variant(Date{n});
            } else {
                *out = Variant(n);
            }
            return S_OK;
        }
        case VT_BOOL: {
            // The words are compared untrimmed. Other text must parse as a number, so "0" is false
            // and "abc" is a type mismatch.
            if (src.vt() == VT_BSTR) {
                const std::u16string& text = src.BstrValue().Value();
                if (EqualsNoCase(text, "true") || EqualsNoCase(text, "#true#")) {
                    *out = Variant(true);
                    return S_OK;
                }
                if (EqualsNoCase(text, "false") || EqualsNoCase(text, "#false#")) {
                    *out = Variant(false);
                    return S_OK;
                }
            }
            double n = 0;
            if (const HRESULT hr = NumericValue(src, &n); FAILED(hr)) {
                return hr;
            }
            *out = Variant(n != 0);
            return S_OK;
        }
        case VT_BSTR:
            switch (src.vt()) {
                // Gives an empty string, not the null string that BstrValue returns for other
                // types.
                case VT_EMPTY:
                    *out = Variant(Bstr(u""));
                    return S_OK;
                case VT_BOOL:
                    *out = Variant(Bstr(src.BoolValue() ? u"True" : u"False"));
                    return S_OK;
                case VT_I4:
                    *out = Variant(Widen(std::to_string(src.IntValue())));
                    return S_OK;
                case VT_UI1:
                    *out = Variant(Widen(std::to_string(src.ByteValue())));
                    return S_OK;
                case VT_R8:
                    *out = Variant(FormatDouble(src.DoubleValue()));
                    return S_OK;
                case VT_DATE:
                    *out = Variant(FormatDate(src.DateValue()));
                    return S_OK;
                default:
                    return DISP_E_TYPEMISMATCH;
            }
        case VT_DISPATCH: {
            // A VT_DISPATCH source never gets here: it returned above as already of the target
            // type.
            if (src.vt() != VT_UNKNOWN || !src.UnknownValue()) {
                return DISP_E_TYPEMISMATCH;
            }
            ComPtr<IDispatch> dispatch;
            if (src.UnknownValue()->QueryInterface(IDispatch::iid,
                                                   dispatch.ReleaseAndGetVoidAddress()) != S_OK) {
                return DISP_E_TYPEMISMATCH;
            }
            *out = Variant(dispatch);
            return S_OK;
        }
        case VT_UNKNOWN:
            // A null VT_DISPATCH passes and becomes a null VT_UNKNOWN.
            if (src.vt() != VT_DISPATCH) {
                return DISP_E_TYPEMISMATCH;
            }
            *out = Variant(src.UnknownValue());
            return S_OK;
        // Known types that nothing converts to, hence a mismatch and not the bad-type code that
        // VT_I2, for example, gets below.
        case VT_ERROR:
        case VT_ARRAY | VT_UI1:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

// Overflow and mismatch both come back as nullopt; call ChangeType to tell them apart.
std::optional<std::int32_t> Variant::ToInt32() const {
    Variant v;
    if (FAILED(ChangeType(VT_I4, &v))) {
        return std::nullopt;
    }
    return v.IntValue();
}

std::optional<double> Variant::ToDouble() const {
    Variant v;
    if (FAILED(ChangeType(VT_R8, &v))) {
        return std::nullopt;
    }
    return v.DoubleValue();
}

std::optional<bool> Variant::ToBool() const {
    Variant v;
    if (FAILED(ChangeType(VT_BOOL, &v))) {
        return std::nullopt;
    }
    return v.BoolValue();
}

std::optional<Bstr> Variant::ToBstr() const {
    Variant v;
    if (FAILED(ChangeType(VT_BSTR, &v))) {
        return std::nullopt;
    }
    return v.BstrValue();
}

// Compares without coercion. The tag must match too, because VT_R8 1.0 and VT_DATE 1.0 have equal
// storage, as do VT_EMPTY and VT_NULL.
bool operator==(const Variant& a, const Variant& b) {
    return a.vt_ == b.vt_ && a.value_ == b.value_;
}

}  // namespace kavo::com
