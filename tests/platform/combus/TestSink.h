#pragma once

// Client-side objects for the bus tests: an event sink and a callback target.

#include <functional>
#include <vector>

#include "platform/com/DispatchTable.h"

namespace kavo::combus::test {

// Receives OnEvent(id, param) as method 1 and hands it to a handler; any other member call with
// one argument answers "echo:" + the argument (what the server's CallBack asks for).
class TestSink final : public com::DispatchObject<TestSink, com::IDispatch> {
  public:
    using Handler = std::function<void(std::int32_t id, std::int32_t param)>;
    explicit TestSink(Handler handler = {}) : handler_(std::move(handler)) {}

    static const com::DispatchTable<TestSink>& DispatchMembers() {
        using T = com::DispatchTable<TestSink>;
        static const T table{
            T::Custom(u"OnEvent", 1, T::Kind::Method,
                      [](TestSink& self, const std::vector<const com::Variant*>& args,
                         com::Variant* result, std::uint32_t*) {
                          if (args.size() == 1) {
                              if (result) {
                                  *result =
                                      com::Variant(u"echo:" + args[0]->Deref().BstrValue().Value());
                              }
                              return com::S_OK;
                          }
                          if (args.size() != 2) {
                              return com::DISP_E_BADPARAMCOUNT;
                          }
                          const std::int32_t id = args[0]->Deref().IntValue();
                          const std::int32_t param = args[1]->Deref().IntValue();
                          self.events.push_back({id, param});
                          if (self.handler_) {
                              self.handler_(id, param);
                          }
                          return com::S_OK;
                      }),
        };
        return table;
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> events;

  private:
    Handler handler_;
};

}  // namespace kavo::combus::test
