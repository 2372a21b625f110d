#pragma once

// The process's end of the bus: ties the bus link (BusLink), the table of what peers hold here
// (ObjectTable), the proxies of their objects, the event queues of their sinks and the request
// handlers (RequestHandlers.cpp) together. Internal to platform/combus.
//
// Every call is a D-Bus method call to the peer's unique name (or a class's well-known name),
// path kObjectPath, interface kInterface, member = the operation, with one byte-array argument
// (Wire.h) and one byte-array reply that starts with the HRESULT (qint32). The operations, with
// what follows in the request -> in the reply (id: the object's table id in the receiver, ref:
// owner name, id and capabilities of an object; values as WireWriter::Value writes them):
//   CreateInstance, GetClassObject   clsid, iid                         -> ref
//   QueryInterface                   id, iid                            -> (HRESULT only)
//   GetIDsOfNames                    id, lcid, n, n names               -> n DISPIDs
//   Invoke                           id, dispid, lcid, flags, argc, argc values (by-reference
//                                    ones flagged), named count, named DISPIDs, wants result
//                                    -> result value, EXCEPINFO, argErr, count, (index, value)
//                                       of every by-reference argument
//   EnumNext / EnumSkip / EnumReset / EnumClone    id[, count]    -> [n, n texts | ref]
//   FindConnectionPoint              id, iid                            -> ref
//   GetConnectionInterface           id                                 -> iid
//   GetConnectionPointContainer      id                                 -> ref
//   Advise / Unadvise                id, sink ref / cookie              -> cookie / -
//   FactoryCreateInstance            id, iid                            -> ref
//   LockServer                       id, lock                           -> -
//   Release                          id, count                          (no reply)
// Each ref handed to a peer counts one reference for that peer; the peer's proxy gives its
// count back with Release at its last release, or the peer's departure from the bus does.
// Events are Invoke calls whose replies the sender does not wait for (EventQueues).

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/combus/BusLink.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/EventQueues.h"
#include "platform/combus/ObjectTable.h"
#include "platform/combus/Wire.h"

class QObject;

namespace kavo::combus {

class RemoteObject;

class Transport {
  public:
    // The process's transport, made on first use; null without an application object or bus.
    static Transport* Get();

    BusLink& Link() { return *link_; }
    const QString& Self() const { return link_->Self(); }

    // One bus call; *reply is the reply's payload. See BusLink for how it waits. RPC_E_DISCONNECTED
    // when the peer is not on the bus (or left before replying), RPC_E_CALL_FAILED for other bus
    // errors and time-outs, RPC_E_INVALID_DATA for a message too large to carry. replier (may be
    // null) receives the unique name that answered.
    [[nodiscard]] com::HRESULT Call(const QString& service, const char* method,
                                    const QByteArray& payload, QByteArray* reply,
                                    QString* replier = nullptr);
    // A call whose reply nobody waits for.
    void Send(const QString& service, const char* method, const QByteArray& payload);

    // Queues an event for a sink of another process (proxy: the sink's proxy, held meanwhile).
    [[nodiscard]] com::HRESULT PostEvent(RemoteObject* proxy, EventQueues::Event event);
    void SetEventLimits(const EventLimits& limits);

    // A reference to object for peer (counted for peer when the object is this process's).
    ObjRef Export(com::IUnknown* object, const QString& peer);
    // The object a reference received from `from` stands for: the local object, or a proxy.
    com::ComPtr<com::IUnknown> Import(const ObjRef& ref, const QString& from);
    // Export to and import from one peer.
    ObjectCodec CodecFor(const QString& peer);

    // Server side.
    void SetPublished(const com::GUID& clsid, bool published);
    bool IsPublished(const com::GUID& clsid) const;
    void DisconnectAll();
    std::vector<std::string> Peers() const;
    void SetPeerGoneHandler(std::function<void(const std::string&)> handler);
    void SetReferencesChangedHandler(std::function<void()> handler);
    void SetBusLostHandler(std::function<void()> handler);
    TableStats Stats() const;

    void SetCallTimeout(int ms) { callTimeoutMs_ = ms; }

    // Called by a proxy at each Release: under the proxy table's lock, so that Import never
    // revives a proxy that is being destroyed.
    com::ULONG ReleaseProxy(RemoteObject* proxy);

    // For the request handlers.
    ObjectTable& Table() { return table_; }
    // The local object id stands for, when caller holds a reference to it.
    com::ComPtr<com::IUnknown> Target(const QString& caller, quint64 id) {
        return table_.Held(id, caller);
    }
    void ReferencesChanged();
    // A connection with the sink was ended: with no connection left, its waiting events go.
    void SinkDisconnected(const std::pair<QString, quint64>& sink);

  private:
    explicit Transport(QObject* home);

    void HandleRequest(BusRequest request);
    void HandleRelease(const QString& caller, const QByteArray& payload);
    void WatchPeer(const QString& peer);
    void PeerGone(const QString& peer);
    void DropSink(const EventQueues::SinkKey& sink);
    void Release(Dropped dropped);

    QObject* home_;
    std::unique_ptr<BusLink> link_;
    std::unique_ptr<EventQueues> events_;
    ObjectTable table_;
    int callTimeoutMs_ = kWaitForever;

    mutable std::mutex mutex_;
    std::map<std::pair<QString, quint64>, RemoteObject*> proxies_;
    std::set<QString> watched_;
    std::set<com::GUID> published_;
    std::function<void(const std::string&)> peerGone_;
    std::function<void()> referencesChanged_;
    std::function<void()> busLost_;
};

// The reply of one request (RequestHandlers.cpp): the operation's handler chosen by name.
QByteArray HandleOperation(Transport& transport, const QString& caller, const QString& method,
                           const QByteArray& payload);

}  // namespace kavo::combus
