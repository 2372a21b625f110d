#pragma once

// The references this process holds for other processes: the local objects handed out (counted
// per peer), the sink connections peers made here and the server locks they took. Guarded by
// its own lock; what leaves the table is handed back to be released outside it, since an
// object's end may call anything. Internal to platform/combus.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/combus/ComBus.h"

namespace kavo::combus {

// A sink connection a peer made here. sink is the sink's owner and id (a proxy's reference),
// empty for a local sink.
struct Advised {
    QString peer;
    com::ComPtr<com::IConnectionPoint> point;
    std::uint32_t cookie = 0;
    std::pair<QString, quint64> sink;
};

struct ServerLock {
    QString peer;
    com::ComPtr<com::IClassFactory> factory;
};

// What leaves the table at once (a peer gone, every peer, a dropped sink).
struct Dropped {
    std::vector<com::ComPtr<com::IUnknown>> holds;
    std::vector<Advised> advised;
    std::vector<ServerLock> locks;
    bool Empty() const { return holds.empty() && advised.empty() && locks.empty(); }
};

class ObjectTable {
  public:
    // Counts one reference of peer on the object (identity: its IUnknown); its id.
    quint64 Hold(const com::ComPtr<com::IUnknown>& identity, quint32 caps, const QString& peer);
    // The object of that id when peer holds it.
    com::ComPtr<com::IUnknown> Held(quint64 id, const QString& peer) const;
    // Takes count references of peer back; the object's hold when peer's count reaches zero.
    com::ComPtr<com::IUnknown> GiveBack(quint64 id, const QString& peer, std::uint32_t count);

    void AddAdvised(Advised advised);
    // The connection peer made on point with cookie, taken out of the table.
    std::optional<Advised> TakeAdvised(const QString& peer,
                                       const com::ComPtr<com::IConnectionPoint>& point,
                                       std::uint32_t cookie);
    // Every connection made with that sink.
    std::vector<Advised> TakeAdvisedOfSink(const std::pair<QString, quint64>& sink);

    // Whether any connection is made with that sink.
    bool HasSink(const std::pair<QString, quint64>& sink) const;

    void AddLock(ServerLock lock);
    bool TakeLock(const QString& peer, const com::ComPtr<com::IClassFactory>& factory);

    // Everything held for the peers that match.
    void TakeAll(const std::function<bool(const QString&)>& match, Dropped* dropped);

    std::set<QString> Peers() const;
    // Objects, peers and references (proxies are the transport's).
    TableStats Stats() const;

  private:
    struct PeerRefs {
        std::uint32_t count = 0;
        com::ComPtr<com::IUnknown> hold;
    };
    struct Exported {
        com::IUnknown* identity = nullptr;
        quint32 caps = 0;
        std::map<QString, PeerRefs> refs;
    };

    mutable std::mutex mutex_;
    quint64 nextId_ = 1;
    std::map<quint64, Exported> exported_;
    std::map<com::IUnknown*, quint64> byIdentity_;
    std::vector<Advised> advised_;
    std::vector<ServerLock> locks_;
};

}  // namespace kavo::combus
