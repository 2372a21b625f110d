#pragma once

// A dispatch sink for one event interface that hands every Invoke to a function, with the
// arguments in call order (DispParams keep them reversed).

#include <functional>
#include <utility>
#include <vector>

#include "platform/com/PlainDispatch.h"

namespace kavo::com {

class FunctionEventSink final : public PlainDispatch<IDispatch> {
  public:
    using Handler = std::function<void(DISPID id, const std::vector<Variant*>& args)>;

    FunctionEventSink(const GUID& eventIid, Handler handler)
        : eventIid_(eventIid), handler_(std::move(handler)) {}

    HRESULT Invoke(DISPID id, LCID, std::uint16_t, const DispParams& params, Variant*, ExcepInfo*,
                   std::uint32_t*) override {
        std::vector<Variant*> args;
        for (auto it = params.args.rbegin(); it != params.args.rend(); ++it) {
            args.push_back(const_cast<Variant*>(&*it));
        }
        if (handler_) {
            handler_(id, args);
        }
        return S_OK;
    }

  protected:
    void* QueryExtraInterface(const GUID& iid) override {
        return iid == eventIid_ ? static_cast<IDispatch*>(this) : nullptr;
    }

  private:
    ~FunctionEventSink() override = default;
    GUID eventIid_;
    Handler handler_;
};

}  // namespace kavo::com
