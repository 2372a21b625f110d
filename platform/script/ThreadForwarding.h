#pragma once

// Objects of one thread used from another: the browser and its documents live on the window's
// (GUI) thread, a script runs on a thread of its own. A forwarded object carries every call to
// the home thread through a gate, waits for the answer there, and hands out the objects the call
// answers forwarded the same way. Once the gate is closed (its window has gone) calls fail with
// RPC_E_DISCONNECTED; the real objects are always released on the home thread.

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace kavo::script {

class CallGate;

// The way to a home thread, shared by the forwarded objects of one run.
class HomeLink {
  public:
    // Made on the home thread; the gate closes by itself when `watched` (may be null) is
    // destroyed.
    explicit HomeLink(QObject* watched);
    ~HomeLink();
    HomeLink(const HomeLink&) = delete;
    HomeLink& operator=(const HomeLink&) = delete;

    // Runs `call` on the home thread and waits for it; RPC_E_DISCONNECTED when the gate is
    // closed. On the home thread itself the call runs at once.
    com::HRESULT Call(const std::function<com::HRESULT()>& call) const;
    // Runs `work` on the home thread later, without waiting (when the process still runs it).
    static void Post(std::function<void()> work);
    // No more calls get through (from the home thread, or any thread).
    void Close();
    bool Open() const { return open_->load(); }
    // Called once when `watched` goes; on the home thread.
    void OnClosed(std::function<void()> closed);

  private:
    std::shared_ptr<std::atomic<bool>> open_;
    CallGate* gate_;
};

// `object` (of the home thread) for callers on other threads; it answers IDispatch, and
// IWebBrowser2 when the object does. Null for null. Must be called on the home thread.
com::ComPtr<com::IDispatch> ForwardObject(const std::shared_ptr<HomeLink>& link,
                                          com::IUnknown* object);
// The home object behind a forwarded one, or `object` itself for any other object.
com::IUnknown* HomeObjectOf(com::IUnknown* object);

}  // namespace kavo::script
