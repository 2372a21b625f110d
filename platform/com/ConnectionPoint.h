#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/Dispatch.h"

namespace kavo::com {

class IConnectionPointContainer;

// A sink that takes events without the caller waiting for them to be handled (a sink in another
// process, reached over the bus): a connection point hands its events here instead of calling
// Invoke. The events of one sink arrive in the order they were posted.
class IEventTarget : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{4F1C8A73-2D6B-4E90-B35A-71E0C9D42F86}");

    // A method call with these arguments; fails at once when the sink can no longer be reached.
    [[nodiscard]] virtual HRESULT PostEvent(DISPID dispid, LCID lcid, const DispParams& params) = 0;

  protected:
    ~IEventTarget() = default;
};

// One outgoing (event) interface of an object; sinks connect with Advise and get a cookie.
class IConnectionPoint : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");

    [[nodiscard]] virtual HRESULT GetConnectionInterface(GUID* iid) = 0;
    [[nodiscard]] virtual HRESULT GetConnectionPointContainer(
        IConnectionPointContainer** container) = 0;
    // CONNECT_E_CANNOTCONNECT when the sink does not answer the event interface,
    // CONNECT_E_ADVISELIMIT when the point is full. Cookies are never 0.
    [[nodiscard]] virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

  protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");

    // CONNECT_E_NOCONNECTION for an interface the object does not source.
    [[nodiscard]] virtual HRESULT FindConnectionPoint(const GUID& iid,
                                                      IConnectionPoint** point) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

// A connection point for a dispatch event interface, to embed in the object that sources it:
//
//   class UpdateChecker : public DispatchObject<UpdateChecker, IUpdateChecker,
//                                               IConnectionPointContainer> {
//       DispatchConnectionPoint events_{*this, _IUpdateCheckerEvents::iid};
//       HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** p) override {
//           return events_.FindIn(iid, p);
//       }
//       void FireKavoEvent(int32_t id, int32_t param) { events_.Fire(2, {id, param}); }
//   };
//
// The point lives inside its owner and shares the owner's reference count. Each sink is asked
// for the event interface at Advise and held until Unadvise or the owner's end. Fire calls every
// sink's Invoke as a method with the user-default locale, in connection order, and ignores the
// results; a sink that answers IEventTarget gets the event posted instead, so that a sink in
// another process never makes Fire wait. Sinks that connect or disconnect during a Fire take
// effect from the next one.
class DispatchConnectionPoint final : public IConnectionPoint {
  public:
    // owner: the object that contains the point (its IConnectionPointContainer and lifetime).
    // limit: the most sinks at once (0: no limit).
    DispatchConnectionPoint(IConnectionPointContainer& owner, const GUID& eventIid,
                            std::size_t limit = 0);
    ~DispatchConnectionPoint();
    DispatchConnectionPoint(const DispatchConnectionPoint&) = delete;
    DispatchConnectionPoint& operator=(const DispatchConnectionPoint&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(GUID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // For the owner's FindConnectionPoint: this point when iid is its event interface.
    HRESULT FindIn(const GUID& iid, IConnectionPoint** point);

    // Arguments in call order.
    void Fire(DISPID dispid, std::vector<Variant> args = {});
    // The connected sinks in connection order (new references).
    std::vector<ComPtr<IDispatch>> Sinks() const;
    std::size_t SinkCount() const;
    // Releases every sink (at the owner's end, or to break cycles).
    void UnadviseAll();

  private:
    struct Connection {
        std::uint32_t cookie;
        ComPtr<IDispatch> sink;
    };
    IConnectionPointContainer& owner_;
    const GUID eventIid_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace kavo::com
