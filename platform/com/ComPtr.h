#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/IgnoreFailure.h"
#include "platform/com/Unknown.h"

namespace kavo::com {

// An owning reference to a COM interface: AddRef on copy, Release on destruction.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference (AddRef) on p.
    ComPtr(T* p) : p_(p) {
        if (p_) {
            p_->AddRef();
        }
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <typename U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Adopts a reference the caller already owns (no AddRef).
    static ComPtr Adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    // Gives up the reference without Release; the caller owns it.
    [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out parameters: releases the current reference and gives the slot to fill.
    T** operator&() {
        Reset();
        return &p_;
    }
    T** GetAddressOf() { return &p_; }
    void** ReleaseAndGetVoidAddress() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }

    // QueryInterface for U: an empty pointer when the object does not answer U.
    template <typename U>
    ComPtr<U> As() const {
        ComPtr<U> r;
        if (p_) {
            IgnoreFailure(p_->QueryInterface(U::iid, r.ReleaseAndGetVoidAddress()),
                          "the empty pointer says so");
        }
        return r;
    }
    // With a ComPtr<U> out: `ptr.As(&out)` (operator& hands over out's slot).
    template <typename U>
    [[nodiscard]] HRESULT As(U** out) const {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!p_) {
            return E_POINTER;
        }
        return p_->QueryInterface(U::iid, reinterpret_cast<void**>(out));
    }

    // Hands a new reference out through an interface out parameter.
    [[nodiscard]] HRESULT CopyTo(T** out) const {
        if (!out) {
            return E_POINTER;
        }
        *out = p_;
        if (p_) {
            p_->AddRef();
        }
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};

// True when both pointers reach the same object (compares their IUnknown identities).
bool IsSameObject(IUnknown* a, IUnknown* b);

}  // namespace kavo::com
