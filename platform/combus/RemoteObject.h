#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EnumString.h"
#include "platform/combus/Wire.h"

namespace kavo::combus {

class Transport;

// The proxy of an object of another process. One per remote object in a process (so identity
// holds); answers the interfaces the object answered when it was handed out (IDispatch,
// IEnumString, the connection-point pair, IClassFactory), dispatch-only interfaces and typed
// interfaces through their registered factories. Calls become bus calls to the owner; once the
// owner has left the bus they answer RPC_E_DISCONNECTED. A proxy that dispatches takes events
// (IEventTarget) into its owner's queue instead of waiting for them. Internal to platform/combus.
class RemoteObject final : public com::IDispatch,
                           public com::IEnumString,
                           public com::IConnectionPointContainer,
                           public com::IConnectionPoint,
                           public com::IClassFactory,
                           public com::IEventTarget {
  public:
    // Answered only by proxies: a way to recognise one (the pointer is the RemoteObject).
    static constexpr com::GUID kProxyIid = com::MakeGuid("{5B0E2C41-8D7A-4F36-9A15-C3E08D4B7A21}");

    RemoteObject(Transport& transport, ObjRef ref);

    [[nodiscard]] com::HRESULT QueryInterface(const com::GUID& iid, void** out) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;

    com::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    com::HRESULT GetTypeInfo(std::uint32_t index, com::LCID lcid,
                             com::IUnknown** typeInfo) override;
    com::HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID lcid,
                               com::DISPID* ids) override;
    com::HRESULT Invoke(com::DISPID dispid, com::LCID lcid, std::uint16_t flags,
                        const com::DispParams& params, com::Variant* result,
                        com::ExcepInfo* excepInfo, std::uint32_t* argErr) override;

    com::HRESULT Next(std::uint32_t count, char16_t** strings, std::uint32_t* fetched) override;
    com::HRESULT Skip(std::uint32_t count) override;
    com::HRESULT Reset() override;
    com::HRESULT Clone(com::IEnumString** out) override;

    com::HRESULT FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** point) override;

    com::HRESULT GetConnectionInterface(com::GUID* iid) override;
    com::HRESULT GetConnectionPointContainer(com::IConnectionPointContainer** container) override;
    com::HRESULT Advise(com::IUnknown* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    com::HRESULT CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** out) override;
    com::HRESULT LockServer(bool lock) override;

    com::HRESULT PostEvent(com::DISPID dispid, com::LCID lcid,
                           const com::DispParams& params) override;

    // The payload of an Invoke of object id (empty when an argument cannot be carried).
    static QByteArray InvokeRequest(const ObjectCodec& codec, quint64 id, com::DISPID dispid,
                                    com::LCID lcid, std::uint16_t flags,
                                    const com::DispParams& params, bool wantResult);

    const ObjRef& Ref() const { return ref_; }
    com::IUnknown* Identity() { return static_cast<com::IDispatch*>(this); }

    // Bookkeeping of the transport, under its table lock: the local count, and the references
    // the owner counted for this process (given back at the last release).
    std::atomic<com::ULONG>& Count() { return refs_; }
    std::uint32_t remoteRefs = 0;
    std::atomic<bool> disconnected{false};

    // Lets the proxy answer iid with its IDispatch (a connection point's event interface).
    void AllowDispatchInterface(const com::GUID& iid);
    // What the object answered when it was made (the creation request's interface).
    void KnownAnswer(const com::GUID& iid, bool answers);

  private:
    ~RemoteObject() = default;
    friend class Transport;

    // Sends the payload to the owner; *reply is the reply's payload (its HRESULT first).
    com::HRESULT Request(const char* method, const QByteArray& payload, QByteArray* reply);
    // A call whose reply holds only the HRESULT.
    com::HRESULT Simple(const char* method, const QByteArray& payload);
    ObjectCodec Codec();
    // Whether the remote object answers iid, asked once.
    bool RemoteAnswers(const com::GUID& iid);
    // Imports the reference the reply carries and hands it out as iid.
    com::HRESULT ObjectResult(const char* method, const QByteArray& payload, const com::GUID& iid,
                              void** out);
    bool Can(quint32 cap) const { return (ref_.caps & cap) != 0; }

    Transport& transport_;
    const ObjRef ref_;
    std::atomic<com::ULONG> refs_{1};
    std::mutex mutex_;
    std::map<com::GUID, bool> answers_;
    std::set<com::GUID> dispatchIids_;
    std::map<std::u16string, com::DISPID> names_;  // ASCII-folded member name
};

}  // namespace kavo::combus
