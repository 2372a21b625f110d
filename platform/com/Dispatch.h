#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Variant.h"

namespace kavo::com {

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

using LCID = std::uint32_t;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Arguments of one Invoke. As in automation, `args` holds the arguments in reverse order (the
// last argument first) and `namedArgs` the identifiers of the first namedArgs.size() of them
// (a property put names its value DISPID_PROPERTYPUT).
struct DispParams {
    std::vector<Variant> args;
    std::vector<DISPID> namedArgs;

    // From arguments written in call order: Positional({url, 1}) for f(url, 1).
    static DispParams Positional(std::initializer_list<Variant> inCallOrder);
    static DispParams Positional(std::vector<Variant> inCallOrder);
    // The value of a property put, with its indexes (in call order) before it.
    static DispParams PropertyPut(Variant value, std::vector<Variant> indexesInCallOrder = {});

    std::size_t PositionalCount() const { return args.size() - namedArgs.size(); }
};

// What a member that failed with DISP_E_EXCEPTION tells its caller.
struct ExcepInfo {
    std::uint16_t code = 0;
    Bstr source;
    Bstr description;
    Bstr helpFile;
    std::uint32_t helpContext = 0;
    HRESULT scode = S_OK;
};

// Raising an automation exception from a member called through a DispatchTable: the member returns
//   return RaiseDispatchException(E_FAIL, u"Syntax error in pattern");
// and Invoke answers DISP_E_EXCEPTION with that ExcepInfo (scode, description, source). The pending
// exception is per thread; TakeDispatchException hands it over once.
HRESULT RaiseDispatchException(HRESULT scode, Bstr description, Bstr source = {});
std::optional<ExcepInfo> TakeDispatchException();

// Late-bound calls by dispatch identifier; the seven slots of a dual interface begin with these.
class IDispatch : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{00020400-0000-0000-C000-000000000046}");

    // The suite carries no type information at run time: objects answer 0 and E_NOTIMPL.
    [[nodiscard]] virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    [[nodiscard]] virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid,
                                              IUnknown** typeInfo) = 0;
    // ids[0] is the member's identifier; ids[1..] those of named parameters. Unknown names give
    // DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
    [[nodiscard]] virtual HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count,
                                                LCID lcid, DISPID* ids) = 0;
    // result and excepInfo may be null; argErr (may be null) receives the index into params.args
    // of the argument that failed with DISP_E_TYPEMISMATCH or DISP_E_PARAMNOTFOUND.
    [[nodiscard]] virtual HRESULT Invoke(DISPID dispid, LCID lcid, std::uint16_t flags,
                                         const DispParams& params, Variant* result,
                                         ExcepInfo* excepInfo, std::uint32_t* argErr) = 0;

  protected:
    ~IDispatch() = default;
};

// Caller-side conveniences over Invoke; arguments in call order.
[[nodiscard]] HRESULT GetDispId(IDispatch* object, std::u16string_view name, DISPID* id);
[[nodiscard]] HRESULT CallMethod(IDispatch* object, DISPID id, std::vector<Variant> args = {},
                                 Variant* result = nullptr);
[[nodiscard]] HRESULT CallMethod(IDispatch* object, std::u16string_view name,
                                 std::vector<Variant> args = {}, Variant* result = nullptr);
[[nodiscard]] HRESULT GetProperty(IDispatch* object, DISPID id, Variant* result,
                                  std::vector<Variant> indexes = {});
[[nodiscard]] HRESULT GetProperty(IDispatch* object, std::u16string_view name, Variant* result,
                                  std::vector<Variant> indexes = {});
[[nodiscard]] HRESULT PutProperty(IDispatch* object, DISPID id, Variant value);
[[nodiscard]] HRESULT PutProperty(IDispatch* object, std::u16string_view name, Variant value);

}  // namespace kavo::com
