/*
 * Keeps the sinks connected to one event interface and delivers events to them. Advise asks a sink
 * for that interface and stores the answer under a cookie, Unadvise and UnadviseAll take entries
 * out, and Fire walks a copy of the list made by Sinks. One mutex guards the list and the cookie
 * counter. It is not held while Fire calls a sink or while a removed sink is released, so a sink
 * may call back into the point.
 */
#include "platform/com/ConnectionPoint.h"

#include <algorithm>
#include "platform/com/IgnoreFailure.h"

namespace kavo::com {

// Takes no reference on owner: the point is a part of it, and a counted reference would keep the
// owner's count from ever reaching zero.
DispatchConnectionPoint::DispatchConnectionPoint(IConnectionPointContainer& owner,
                                                 const GUID& eventIid, std::size_t limit)
    : owner_(owner), eventIid_(eventIid), limit_(limit) {}

DispatchConnectionPoint::~DispatchConnectionPoint() = default;

HRESULT DispatchConnectionPoint::QueryInterface(const GUID& iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    // IConnectionPointContainer is not answered here; a client gets from the point to its owner
    // through GetConnectionPointContainer.
    if (iid == IUnknown::iid || iid == IConnectionPoint::iid) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The point is part of its owner: it keeps the owner alive, not itself.
ULONG DispatchConnectionPoint::AddRef() {
    return owner_.AddRef();
}

ULONG DispatchConnectionPoint::Release() {
    return owner_.Release();
}

HRESULT DispatchConnectionPoint::GetConnectionInterface(GUID* iid) {
    if (!iid) {
        return E_POINTER;
    }
    *iid = eventIid_;
    return S_OK;
}

HRESULT DispatchConnectionPoint::GetConnectionPointContainer(
    IConnectionPointContainer** container) {
    if (!container) {
        return E_POINTER;
    }
    *container = &owner_;
    owner_.AddRef();
    return S_OK;
}

HRESULT DispatchConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
    if (!cookie) {
        return E_POINTER;
    }
    *cookie = 0;
    if (!sink) {
        return E_POINTER;
    }
    // The event interface is a dispatch interface: what the sink answers for it is an IDispatch.
    void* events = nullptr;
    if (sink->QueryInterface(eventIid_, &events) != S_OK || !events) {
        return CONNECT_E_CANNOTCONNECT;
    }
    // The sink's QueryInterface already took this reference, so it is adopted. Being declared
    // before the lock, it is destroyed after the unlock when the limit turns the sink away.
    ComPtr<IDispatch> dispatch = ComPtr<IDispatch>::Adopt(static_cast<IDispatch*>(events));
    std::lock_guard lock(mutex_);
    if (limit_ != 0 && connections_.size() >= limit_) {
        return CONNECT_E_ADVISELIMIT;
    }
    // After 4294967295 the counter wraps to 0, which Unadvise rejects, so 0 is skipped.
    if (nextCookie_ == 0) {
        nextCookie_ = 1;
    }
    *cookie = nextCookie_++;
    connections_.push_back({*cookie, std::move(dispatch)});
    return S_OK;
}

HRESULT DispatchConnectionPoint::Unadvise(std::uint32_t cookie) {
    ComPtr<IDispatch> released;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [cookie](const Connection& c) { return c.cookie == cookie; });
        if (cookie == 0 || it == connections_.end()) {
            return CONNECT_E_NOCONNECTION;
        }
        // Emptying the entry first means that erase releases nothing while the mutex is held.
        released = std::move(it->sink);
        connections_.erase(it);
    }
    // The sink's last Release may run its destructor, which may call back into this point.
    released = nullptr;
    return S_OK;
}

HRESULT DispatchConnectionPoint::FindIn(const GUID& iid, IConnectionPoint** point) {
    if (!point) {
        return E_POINTER;
    }
    *point = nullptr;
    if (iid != eventIid_) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = this;
    AddRef();
    return S_OK;
}

void DispatchConnectionPoint::Fire(DISPID dispid, std::vector<Variant> args) {
    const DispParams params = DispParams::Positional(std::move(args));
    // The copy holds its own references: a sink that disconnects during the loop stays alive and
    // still gets this event.
    for (const ComPtr<IDispatch>& sink : Sinks()) {
        if (const ComPtr<IEventTarget> target = sink.As<IEventTarget>()) {
            IgnoreFailure(target->PostEvent(dispid, LOCALE_USER_DEFAULT, params),
                          "a sink's failure is its own; the others still hear the event");
            continue;
        }
        Variant ignored;
        IgnoreFailure(sink->Invoke(dispid, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, &ignored,
                                   nullptr, nullptr),
                      "a sink's failure is its own; the others still hear the event");
    }
}

std::vector<ComPtr<IDispatch>> DispatchConnectionPoint::Sinks() const {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IDispatch>> sinks;
    sinks.reserve(connections_.size());
    for (const Connection& c : connections_) {
        // The copy's AddRef happens under the lock, so a concurrent Unadvise cannot drop the last
        // reference in between.
        sinks.push_back(c.sink);
    }
    return sinks;
}

std::size_t DispatchConnectionPoint::SinkCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

void DispatchConnectionPoint::UnadviseAll() {
    // Outlives the lock below, so the sinks are released after the unlock. The cookie counter is
    // not reset.
    std::vector<Connection> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(connections_);
    }
}

}  // namespace kavo::com
