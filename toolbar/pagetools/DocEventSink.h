#pragma once

// DocEventSink: the small sink a toolbar attaches to every loaded document. It sees the
// document's mouse presses and sets the toolbar's user-click flag when the user pressed a link,
// an image map area, a form input or an image, and clears it for a press the page made itself.

#include <functional>
#include <memory>
#include <optional>

#include "platform/com/ClassFactory.h"
#include "platform/com/PlainDispatch.h"

namespace kavo::pagetools {

class DocEventSink final : public com::PlainDispatch<com::IDispatch> {
  public:
    // Sets (true) or clears (false) the user-click flag of the toolbar that made the sink.
    using ClickFlag = std::function<void(bool)>;
    // Called as a press arrives, before its element chain is read: what it answers is called with
    // the outcome. Reading the chain waits on the page, so the toolbar may by then have moved past
    // the press (the button released, the window decided): the answer then drops the outcome.
    using PressStart = std::function<ClickFlag()>;
    // The sink keeps `module` locked while it lives (documents may hold it after the toolbar).
    static com::ComPtr<DocEventSink> Create(PressStart press, com::ModuleCount& module);
    // A sink whose outcomes always apply.
    static com::ComPtr<DocEventSink> Create(ClickFlag flag, com::ModuleCount& module);

    // onmousedown (DISPID -605) with the event object; every other member is not handled.
    com::HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t, const com::DispParams& params,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override;

    // What a press on the event's element means: true to set the flag, false to clear it, empty
    // to leave it.
    static std::optional<bool> ClickOf(com::IDispatch* event);

  protected:
    void* QueryExtraInterface(const com::GUID& iid) override;

  private:
    DocEventSink(PressStart press, com::ModuleCount& module)
        : lock_(module), press_(std::move(press)) {}
    ~DocEventSink() override = default;
    template <typename T, typename... Args>
    friend com::ComPtr<T> com::MakeComObject(Args&&... args);

    com::ModuleLock lock_;
    PressStart press_;
};

}  // namespace kavo::pagetools
