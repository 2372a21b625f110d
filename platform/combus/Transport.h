#pragma once

// The process's end of the bus: the table of local objects that other processes hold, the table
// of proxies for their objects, the calls between them and the watch on peers that leave.
// Internal to platform/combus.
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

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/Wire.h"

class QDBusMessage;
class QDBusServiceWatcher;
class QObject;

namespace kavo::combus {

class RemoteObject;

inline constexpr char kInterface[] = "org.kavo.Com1";
inline constexpr char kObjectPath[] = "/org/kavo/Com";

class Transport {
  public:
    // The process's transport, made on first use; null without an application object or bus.
    static Transport* Get();

    QDBusConnection& Bus() { return bus_; }
    const QString& Self() const { return self_; }

    // One bus call; *reply is the reply's payload. On the event-loop thread the wait keeps
    // serving incoming calls and events; on other threads it blocks. RPC_E_DISCONNECTED when the
    // peer is not on the bus (or left before replying), RPC_E_CALL_FAILED for other bus errors
    // and time-outs. replier (may be null) receives the unique name that answered.
    [[nodiscard]] com::HRESULT Call(const QString& service, const char* method,
                                    const QByteArray& payload, QByteArray* reply,
                                    QString* replier = nullptr);
    // A call whose reply nobody waits for.
    void Send(const QString& service, const char* method, const QByteArray& payload);

    // Whether a process owns the name now; waits (serving calls) at most timeoutMs for it.
    bool NameHasOwner(const QString& name);
    bool WaitForName(const QString& name, int timeoutMs);

    // A reference to object for peer (counted for peer when the object is this process's).
    ObjRef Export(com::IUnknown* object, const QString& peer);
    // The object a reference received from `from` stands for: the local object, or a proxy.
    com::ComPtr<com::IUnknown> Import(const ObjRef& ref, const QString& from);
    // Export to and import from one peer.
    ObjectCodec CodecFor(const QString& peer);

    // Server side.
    void SetPublished(const com::GUID& clsid, bool published);
    void DisconnectAll();
    std::vector<std::string> Peers() const;
    void SetPeerGoneHandler(std::function<void(const std::string&)> handler);
    void SetReferencesChangedHandler(std::function<void()> handler);
    TableStats Stats() const;

    void SetCallTimeout(int ms) { callTimeoutMs_ = ms; }

    // Called by a proxy at each Release: under the table lock, so that Import never revives a
    // proxy that is being destroyed.
    com::ULONG ReleaseProxy(RemoteObject* proxy);

    // Incoming calls (the bus endpoint hands them here, on the event-loop thread).
    bool HandleMessage(const QDBusMessage& message);

  private:
    Transport(QDBusConnection bus, QObject* home);

    struct PeerRefs {
        std::uint32_t count = 0;
        com::ComPtr<com::IUnknown> hold;
    };
    struct Exported {
        com::IUnknown* identity = nullptr;
        quint32 caps = 0;
        std::map<QString, PeerRefs> refs;
    };
    struct Advised {
        QString peer;
        com::ComPtr<com::IConnectionPoint> point;
        std::uint32_t cookie;
    };
    struct ServerLock {
        QString peer;
        com::ComPtr<com::IClassFactory> factory;
    };
    // What a departing peer (or every peer) held here, released outside the table lock.
    struct Dropped {
        std::vector<com::ComPtr<com::IUnknown>> holds;
        std::vector<Advised> advised;
        std::vector<ServerLock> locks;
    };

    QByteArray Dispatch(const QString& caller, const QString& method, const QByteArray& payload);
    QByteArray HandleCreate(const QString& caller, const QByteArray& payload, bool classObject);
    QByteArray HandleObject(const QString& caller, const QString& method,
                            const QByteArray& payload);
    void HandleRelease(const QString& caller, const QByteArray& payload);
    // The local object id stands for, when caller holds a reference to it.
    com::ComPtr<com::IUnknown> Target(const QString& caller, quint64 id);
    void WatchPeer(const QString& peer);
    void PeerGone(const QString& peer);
    void TakeAll(const std::function<bool(const QString&)>& match, Dropped* dropped);
    void Release(Dropped dropped);
    void ReferencesChanged();

    QDBusConnection bus_;
    QString self_;
    QObject* home_;
    QDBusServiceWatcher* watcher_ = nullptr;
    int callTimeoutMs_ = kWaitForever;

    mutable std::mutex mutex_;
    quint64 nextId_ = 1;
    std::map<quint64, Exported> exported_;
    std::map<com::IUnknown*, quint64> byIdentity_;
    std::map<std::pair<QString, quint64>, RemoteObject*> proxies_;
    std::vector<Advised> advised_;
    std::vector<ServerLock> locks_;
    std::set<QString> watched_;
    std::set<com::GUID> published_;
    std::function<void(const std::string&)> peerGone_;
    std::function<void()> referencesChanged_;
};

}  // namespace kavo::combus
