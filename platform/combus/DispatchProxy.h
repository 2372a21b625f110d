#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/DispatchArgs.h"

namespace kavo::combus {

// Base of a typed proxy: implements a dual interface I (derived from IDispatch) over a remote
// object's IDispatch, one member at a time by dispatch identifier. A factory for
// RegisterInterfaceProxy:
//
//   class UpdateCheckerProxy final : public combus::DispatchProxy<IUpdateChecker> {
//     public:
//       using DispatchProxy::DispatchProxy;
//       HRESULT SendKavoEvent(int32_t id, int32_t param) override {
//           return Call(dispid::UpdateChecker::SendKavoEvent, {id, param});
//       }
//       HRESULT get_IsChecking(int32_t* out) override {
//           return GetAs(dispid::UpdateChecker::IsChecking, out);
//       }
//       HRESULT get_Items(IUpdateItemCollection** out) override {
//           return GetAs(dispid::UpdateChecker::Items, out);
//       }
//       HRESULT IsAllowUrl(const Bstr& url, int32_t* out) override {
//           return CallAs(dispid::UpdateChecker::IsAllowUrl, {url}, out);
//       }
//   };
//   combus::RegisterInterfaceProxy(IUpdateChecker::iid, combus::ProxyFactory<UpdateCheckerProxy>);
//
// The typed proxy is a tear-off: it answers I and I's bases itself and hands every other
// interface (IUnknown included, so identity is the remote object's) to the remote proxy.
// A member that raised an automation exception answers the exception's code, as a vtable call
// would.
template <typename I>
class DispatchProxy : public I {
    static_assert(std::is_base_of_v<com::IDispatch, I>, "a typed proxy is built over IDispatch");

  public:
    explicit DispatchProxy(com::ComPtr<com::IDispatch> remote) : remote_(std::move(remote)) {}
    DispatchProxy(const DispatchProxy&) = delete;
    DispatchProxy& operator=(const DispatchProxy&) = delete;

    [[nodiscard]] com::HRESULT QueryInterface(const com::GUID& iid, void** out) override {
        if (!out) {
            return com::E_POINTER;
        }
        *out = nullptr;
        if (iid != com::IUnknown::iid && com::detail::QueryChain<I>(this, iid, out)) {
            AddRef();
            return com::S_OK;
        }
        return remote_->QueryInterface(iid, out);
    }
    com::ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    com::ULONG Release() override {
        const com::ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    com::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        return remote_->GetTypeInfoCount(count);
    }
    com::HRESULT GetTypeInfo(std::uint32_t index, com::LCID lcid,
                             com::IUnknown** typeInfo) override {
        return remote_->GetTypeInfo(index, lcid, typeInfo);
    }
    com::HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID lcid,
                               com::DISPID* ids) override {
        return remote_->GetIDsOfNames(names, count, lcid, ids);
    }
    com::HRESULT Invoke(com::DISPID dispid, com::LCID lcid, std::uint16_t flags,
                        const com::DispParams& params, com::Variant* result,
                        com::ExcepInfo* excepInfo, std::uint32_t* argErr) override {
        return remote_->Invoke(dispid, lcid, flags, params, result, excepInfo, argErr);
    }

    const com::ComPtr<com::IDispatch>& Remote() const { return remote_; }

  protected:
    virtual ~DispatchProxy() = default;

    // A method call, arguments in call order.
    com::HRESULT Call(com::DISPID id, std::vector<com::Variant> args = {},
                      com::Variant* result = nullptr) {
        return Invoke(id, com::DISPATCH_METHOD, com::DispParams::Positional(std::move(args)),
                      result);
    }
    com::HRESULT Get(com::DISPID id, com::Variant* result, std::vector<com::Variant> indexes = {}) {
        return Invoke(id, com::DISPATCH_PROPERTYGET,
                      com::DispParams::Positional(std::move(indexes)), result);
    }
    com::HRESULT Put(com::DISPID id, com::Variant value, std::vector<com::Variant> indexes = {}) {
        return Invoke(id, com::DISPATCH_PROPERTYPUT,
                      com::DispParams::PropertyPut(std::move(value), std::move(indexes)), nullptr);
    }
    // A method whose last parameter is its result; *out is written when the call succeeds
    // (S_FALSE included) and the result converts to T.
    template <typename T>
    com::HRESULT CallAs(com::DISPID id, std::vector<com::Variant> args, T* out) {
        return Typed(out, [&](com::Variant* r) { return Call(id, std::move(args), r); });
    }
    template <typename T>
    com::HRESULT GetAs(com::DISPID id, T* out, std::vector<com::Variant> indexes = {}) {
        return Typed(out, [&](com::Variant* r) { return Get(id, r, std::move(indexes)); });
    }

  private:
    com::HRESULT Invoke(com::DISPID id, std::uint16_t flags, const com::DispParams& params,
                        com::Variant* result) {
        com::ExcepInfo info;
        const com::HRESULT hr =
            remote_->Invoke(id, com::LOCALE_USER_DEFAULT, flags, params, result, &info, nullptr);
        if (hr == com::DISP_E_EXCEPTION) {
            return com::FAILED(info.scode) ? info.scode : com::E_FAIL;
        }
        return hr;
    }

    template <typename T, typename F>
    static com::HRESULT Typed(T* out, F&& call) {
        if (!out) {
            return com::E_POINTER;
        }
        com::Variant result;
        const com::HRESULT hr = call(&result);
        if (com::FAILED(hr)) {
            return hr;
        }
        const com::HRESULT converted = Store(result, out);
        return com::FAILED(converted) ? converted : hr;
    }
    template <typename T>
    static com::HRESULT Store(const com::Variant& value, T* out) {
        return com::detail::LoadValue(value, out);
    }
    template <typename T>
    requires std::is_base_of_v<com::IUnknown, T>
    static com::HRESULT Store(const com::Variant& value, T** out) {
        *out = nullptr;
        com::ComPtr<T> object;
        const com::HRESULT hr = com::detail::LoadObject(value, std::addressof(object));
        *out = object.Detach();
        return hr;
    }

    com::ComPtr<com::IDispatch> remote_;
    std::atomic<com::ULONG> refs_{1};
};

// The factory for a typed proxy class P (constructible from ComPtr<IDispatch>).
template <typename P>
com::IUnknown* ProxyFactory(const com::ComPtr<com::IDispatch>& remote) {
    return static_cast<com::IUnknown*>(new P(remote));
}

}  // namespace kavo::combus
