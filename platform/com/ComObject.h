#pragma once

#include <atomic>
#include <concepts>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"

namespace kavo::com {

namespace detail {

template <typename I>
concept HasBaseInterface = requires {
    typename I::Base;
};

// Answers iid when it is I's identifier or that of one of I's bases (I::Base, I::Base::Base, ...).
template <typename I>
bool QueryChain(I* p, const GUID& iid, void** out) {
    if (iid == I::iid) {
        *out = p;
        return true;
    }
    if constexpr (HasBaseInterface<I>) {
        using B = typename I::Base;
        if constexpr (!std::is_same_v<B, IUnknown>) {
            return QueryChain<B>(static_cast<B*>(p), iid, out);
        }
    }
    return false;
}

template <typename First, typename... Rest>
struct FirstOf {
    using type = First;
};

}  // namespace detail

// Reference counting and QueryInterface for a class that implements the listed interfaces:
//
//   class Enumerator final : public ComObject<IEnumString> { ... };
//   ComPtr<Enumerator> e = MakeComObject<Enumerator>(words);
//
// The count starts at 1 (the creator's reference, adopted by MakeComObject) and is atomic.
// QueryInterface answers IUnknown (through the first interface), every listed interface and the
// bases they name; a class adds more through QueryExtraInterface. Destructors stay non-public in
// derived classes: the object is destroyed by its last Release.
template <typename... Interfaces>
class ComObject : public Interfaces... {
  public:
    [[nodiscard]] HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        using First = typename detail::FirstOf<Interfaces...>::type;
        if (iid == IUnknown::iid) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!(detail::QueryChain<Interfaces>(static_cast<Interfaces*>(this), iid, out) ||
                     ...)) {
            *out = QueryExtraInterface(iid);
            if (!*out) {
                return E_NOINTERFACE;
            }
        }
        static_cast<IUnknown*>(static_cast<First*>(this))->AddRef();
        return S_OK;
    }
    template <typename T>
    [[nodiscard]] HRESULT QueryInterface(T** out) {
        return QueryInterface(T::iid, reinterpret_cast<void**>(out));
    }

    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // Further identifiers this object answers (an interface pointer, not yet AddRef'ed), or null.
    virtual void* QueryExtraInterface(const GUID& /*iid*/) { return nullptr; }

    // The object's identity, for handing `this` out as IUnknown.
    IUnknown* UnknownThis() {
        using First = typename detail::FirstOf<Interfaces...>::type;
        return static_cast<IUnknown*>(static_cast<First*>(this));
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// Creates a ComObject-derived object and adopts its initial reference.
template <typename T, typename... Args>
ComPtr<T> MakeComObject(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Hands p out through a void** as interface I (a new reference); the usual end of a factory.
template <typename I, typename T>
[[nodiscard]] HRESULT QueryOut(const ComPtr<T>& p, const GUID& iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!p) {
        return E_POINTER;
    }
    return static_cast<I*>(p.Get())->QueryInterface(iid, out);
}

}  // namespace kavo::com
