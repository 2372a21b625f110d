#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/DispatchArgs.h"
#include "platform/com/MemberKinds.h"

namespace kavo::com {

// GetIDsOfNames and Invoke from a table of members: a class writes its COM methods once and lists
// them with their dispatch identifiers:
//
//   const DispatchTable<UpdateChecker>& UpdateChecker::DispatchMembers() {
//       using T = DispatchTable<UpdateChecker>;
//       static const T table{
//           T::Method(u"ShowSettingDlg", 1, &UpdateChecker::ShowSettingDlg),
//           T::PropGet(u"IsAllChecking", 2, &UpdateChecker::get_IsAllChecking),
//           T::Method(u"SendKavoEvent", 3, &UpdateChecker::SendKavoEvent),
//           T::PropPut(u"NewWindow", 14, &KavoScript::put_NewWindow),
//       };
//       return table;
//   }
//
// Names match without regard to (ASCII) case. Parameters may be Bstr, std::u16string (by value
// or const reference), int32_t, VARIANT_BOOL, bool, double, Date, uint8_t, Variant, interface
// pointers (T*, null for empty or null arguments; QueryInterface'd to T) and, as results or
// in/out arguments, pointers to those (int32_t*, Bstr*, Variant*, T** ...). A last pointer
// parameter is the member's result when the caller passes one argument less than the member
// takes; with VT_BYREF|VT_VARIANT arguments pointer parameters are written back.
//
// Invoke answers DISP_E_MEMBERNOTFOUND for an unknown identifier or a kind of access the member
// lacks (a put on a read-only property), DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH (with argErr),
// DISP_E_NONAMEDARGS, and otherwise the member's own HRESULT, with the result only on success.
// A method answers property gets and a property get answers method calls, as script engines
// use either.
template <typename Derived>
class DispatchTable {
  public:
    using Invoker = std::function<HRESULT(Derived& self, const std::vector<const Variant*>& args,
                                          Variant* result, std::uint32_t* argIndex)>;
    enum class Kind : std::uint16_t { Method, PropGet, PropPut };
    struct Entry {
        std::u16string name;
        DISPID dispid;
        Kind kind;
        Invoker invoke;
    };

    DispatchTable(std::initializer_list<Entry> entries) : entries_(entries) {}

    template <typename C, typename... A>
    static Entry Method(std::u16string name, DISPID id, HRESULT (C::*member)(A...)) {
        return {std::move(name), id, Kind::Method, MakeInvoker(member)};
    }
    template <typename C, typename... A>
    static Entry PropGet(std::u16string name, DISPID id, HRESULT (C::*member)(A...)) {
        return {std::move(name), id, Kind::PropGet, MakeInvoker(member)};
    }
    // The member takes the indexes (if any) and then the new value.
    template <typename C, typename... A>
    static Entry PropPut(std::u16string name, DISPID id, HRESULT (C::*member)(A...)) {
        return {std::move(name), id, Kind::PropPut, MakeInvoker(member)};
    }
    // A hand-written member: args in call order (for a put, the value last).
    static Entry Custom(std::u16string name, DISPID id, Kind kind, Invoker invoke) {
        return {std::move(name), id, kind, std::move(invoke)};
    }

    const std::vector<Entry>& Entries() const { return entries_; }

    // The kinds of access the members with that identifier offer (kMember* flags); 0 for none.
    std::uint32_t MemberKinds(DISPID dispid) const {
        std::uint32_t kinds = 0;
        for (const Entry& e : entries_) {
            if (e.dispid == dispid) {
                kinds |= e.kind == Kind::Method    ? kMemberCanCall
                         : e.kind == Kind::PropGet ? kMemberCanGet
                                                   : kMemberCanPut;
            }
        }
        return kinds;
    }

    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, DISPID* ids) const;
    // excepInfo (may be null) receives what a member raised with RaiseDispatchException.
    HRESULT Invoke(Derived& self, DISPID dispid, std::uint16_t flags, const DispParams& params,
                   Variant* result, std::uint32_t* argErr, ExcepInfo* excepInfo = nullptr) const;

  private:
    template <typename C, typename... A>
    static Invoker MakeInvoker(HRESULT (C::*member)(A...)) {
        static_assert(std::is_base_of_v<C, Derived>, "the member must belong to the class");
        return [member](Derived& self, const std::vector<const Variant*>& args, Variant* result,
                        std::uint32_t* argIndex) -> HRESULT {
            return CallMember(self, member, args, result, argIndex,
                              std::index_sequence_for<A...>{});
        };
    }

    template <typename C, typename... A, std::size_t... I>
    static HRESULT CallMember(Derived& self, HRESULT (C::*member)(A...),
                              const std::vector<const Variant*>& args, Variant* result,
                              std::uint32_t* argIndex, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(A);
        std::tuple<detail::ArgHolder<A>...> holders;
        bool lastIsResult = false;
        if constexpr (n > 0) {
            using Last = std::tuple_element_t<n - 1, std::tuple<detail::ArgHolder<A>...>>;
            lastIsResult = Last::kCanBeResult && args.size() + 1 == n;
        }
        if (args.size() != n && !lastIsResult) {
            return DISP_E_BADPARAMCOUNT;
        }
        HRESULT loadHr = S_OK;
        [[maybe_unused]] auto load = [&](auto& holder, std::size_t i) {
            if (FAILED(loadHr)) {
                return;
            }
            if (i == args.size()) {
                holder.LoadResult();
                return;
            }
            const HRESULT hr = holder.Load(*args[i]);
            if (FAILED(hr)) {
                loadHr = hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
                *argIndex = static_cast<std::uint32_t>(i);
            }
        };
        (load(std::get<I>(holders), I), ...);
        if (FAILED(loadHr)) {
            return loadHr;
        }
        const HRESULT hr = (self.*member)(std::get<I>(holders).Get()...);
        (std::get<I>(holders).WriteBack(), ...);
        if constexpr (n > 0) {
            if (lastIsResult && result && SUCCEEDED(hr)) {
                *result = std::get<n - 1>(holders).Result();
            }
        }
        return hr;
    }

    std::vector<Entry> entries_;
};

namespace detail {
bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b);
// Call-order argument list of an Invoke, or the failure (named arguments other than a put's).
HRESULT CallOrderArgs(const DispParams& params, bool put, std::vector<const Variant*>* out);
}  // namespace detail

template <typename Derived>
HRESULT DispatchTable<Derived>::GetIDsOfNames(const std::u16string* names, std::uint32_t count,
                                              DISPID* ids) const {
    if (count == 0) {
        return S_OK;
    }
    if (!names || !ids) {
        return E_POINTER;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
    }
    for (const Entry& e : entries_) {
        if (detail::NamesEqualNoCase(e.name, names[0])) {
            ids[0] = e.dispid;
            // Members take no named parameters.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

template <typename Derived>
HRESULT DispatchTable<Derived>::Invoke(Derived& self, DISPID dispid, std::uint16_t flags,
                                       const DispParams& params, Variant* result,
                                       std::uint32_t* argErr, ExcepInfo* excepInfo) const {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const Entry* chosen = nullptr;
    for (const Entry& e : entries_) {
        if (e.dispid != dispid) {
            continue;
        }
        if (put) {
            if (e.kind == Kind::PropPut) {
                chosen = &e;
                break;
            }
            continue;
        }
        if (e.kind == Kind::PropPut) {
            continue;
        }
        const bool preferred = (e.kind == Kind::PropGet) == ((flags & DISPATCH_PROPERTYGET) != 0);
        const bool accepted = (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
        if (accepted && (!chosen || preferred)) {
            chosen = &e;
        }
    }
    if (!chosen) {
        return DISP_E_MEMBERNOTFOUND;
    }
    std::vector<const Variant*> args;
    if (const HRESULT hr = detail::CallOrderArgs(params, put, &args); FAILED(hr)) {
        return hr;
    }
    if (result) {
        *result = Variant();
    }
    std::uint32_t index = 0;
    TakeDispatchException();  // what an earlier call raised is not this call's
    const HRESULT hr = chosen->invoke(self, args, result, &index);
    if (hr == DISP_E_EXCEPTION) {
        std::optional<ExcepInfo> raised = TakeDispatchException();
        if (excepInfo) {
            *excepInfo = raised ? std::move(*raised) : ExcepInfo{};
            if (!raised) {
                excepInfo->scode = E_FAIL;
            }
        }
    }
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) && argErr) {
        // Back to the position in params.args, which runs in reverse call order.
        *argErr = static_cast<std::uint32_t>(args.size() - 1 - index);
    }
    return hr;
}

// IDispatch (through the first listed interface that derives from it) from Derived's table:
//
//   class UpdateChecker final
//       : public DispatchObject<UpdateChecker, IUpdateChecker, IConnectionPointContainer> {
//   public:
//       static const DispatchTable<UpdateChecker>& DispatchMembers();
//       ...
//   };
// The object also answers IDispatchMemberKinds from its table (unless a derived class answers
// further interfaces through QueryExtraInterface of its own).
template <typename Derived, typename... Interfaces>
class DispatchObject : public ComObject<Interfaces...> {
  public:
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t /*index*/, LCID /*lcid*/, IUnknown** typeInfo) override {
        if (typeInfo) {
            *typeInfo = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, LCID /*lcid*/,
                          DISPID* ids) override {
        return Derived::DispatchMembers().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID dispid, LCID /*lcid*/, std::uint16_t flags, const DispParams& params,
                   Variant* result, ExcepInfo* excepInfo, std::uint32_t* argErr) override {
        return Derived::DispatchMembers().Invoke(static_cast<Derived&>(*this), dispid, flags,
                                                 params, result, argErr, excepInfo);
    }

  protected:
    DispatchObject() = default;

    void* QueryExtraInterface(const GUID& iid) override {
        return iid == IDispatchMemberKinds::iid ? static_cast<IDispatchMemberKinds*>(&memberKinds_)
                                                : nullptr;
    }

  private:
    // Part of the object: its references are the object's.
    class MemberKinds final : public IDispatchMemberKinds {
      public:
        explicit MemberKinds(DispatchObject& outer) : outer_(outer) {}
        HRESULT QueryInterface(const GUID& iid, void** out) override {
            return outer_.QueryInterface(iid, out);
        }
        ULONG AddRef() override { return outer_.AddRef(); }
        ULONG Release() override { return outer_.Release(); }
        HRESULT GetMemberKinds(DISPID dispid, std::uint32_t* kinds) override {
            if (!kinds) {
                return E_POINTER;
            }
            *kinds = Derived::DispatchMembers().MemberKinds(dispid);
            return *kinds != 0 ? S_OK : DISP_E_MEMBERNOTFOUND;
        }

      private:
        DispatchObject& outer_;
    };
    MemberKinds memberKinds_{*this};
};

}  // namespace kavo::com
