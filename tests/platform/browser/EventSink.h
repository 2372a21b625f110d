#pragma once

// A dispatch sink for one event interface that hands every Invoke to a function; used by the
// test band library and by the tests themselves.

#include <functional>

#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

namespace kavo::test {

class EventSink final : public com::ComObject<com::IDispatch> {
  public:
    // args in call order (DispParams keep them reversed).
    using Handler = std::function<void(com::DISPID id, const std::vector<com::Variant*>& args)>;

    EventSink(const com::GUID& eventIid, Handler handler)
        : eventIid_(eventIid), handler_(std::move(handler)) {}

    com::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return com::S_OK;
    }
    com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID,
                               com::DISPID*) override {
        return com::DISP_E_UNKNOWNNAME;
    }
    com::HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t, const com::DispParams& params,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        std::vector<com::Variant*> args;
        for (auto it = params.args.rbegin(); it != params.args.rend(); ++it) {
            args.push_back(const_cast<com::Variant*>(&*it));
        }
        if (handler_) {
            handler_(id, args);
        }
        return com::S_OK;
    }

  protected:
    void* QueryExtraInterface(const com::GUID& iid) override {
        return iid == eventIid_ ? static_cast<com::IDispatch*>(this) : nullptr;
    }

  private:
    ~EventSink() override = default;
    com::GUID eventIid_;
    Handler handler_;
};

// The value an argument refers to (by-reference arguments followed).
inline com::Variant* Target(com::Variant* arg) {
    return arg->IsByRef() ? arg->RefValue() : arg;
}

}  // namespace kavo::test
