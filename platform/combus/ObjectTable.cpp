/*
 * Keeps two maps in step: exported_ finds an object by its id, byIdentity_ finds the id by the
 * IUnknown pointer. Hold fills both; GiveBack and TakeAll erase from both once an object's last
 * peer is gone. The hold pointers of the peers keep an object alive, so the raw identity pointer
 * is good as long as refs is not empty. Sink connections and server locks sit in plain lists
 * searched by value.
 */
#include "platform/combus/ObjectTable.h"

#include <algorithm>

namespace kavo::combus {

quint64 ObjectTable::Hold(const com::ComPtr<com::IUnknown>& identity, quint32 caps,
                          const QString& peer) {
    std::lock_guard lock(mutex_);
    // The lookup compares addresses, so identity must be the object's IUnknown; another interface
    // pointer of the same object would get an id of its own.
    auto found = byIdentity_.find(identity.Get());
    if (found == byIdentity_.end()) {
        // Ids only rise. An object handed out again after its last reference went gets a new id,
        // and a late request with the old one finds nothing.
        found = byIdentity_.emplace(identity.Get(), nextId_++).first;
        Exported& entry = exported_[found->second];
        entry.identity = identity.Get();
        // Set by the first Hold alone; caps passed later for the same object are ignored.
        entry.caps = caps;
    }
    // However often a peer receives the object, one COM reference is held for it and count says
    // how many the peer may give back: three calls leave count at 3 and one hold.
    PeerRefs& refs = exported_[found->second].refs[peer];
    if (!refs.hold) {
        refs.hold = identity;
    }
    ++refs.count;
    return found->second;
}

com::ComPtr<com::IUnknown> ObjectTable::Held(quint64 id, const QString& peer) const {
    std::lock_guard lock(mutex_);
    auto it = exported_.find(id);
    // An id is good only for a peer that holds the object; knowing the number is not enough.
    if (it == exported_.end() || it->second.refs.count(peer) == 0) {
        return nullptr;
    }
    // The new reference is taken under the lock, before another thread can give back the last
    // hold.
    return com::ComPtr<com::IUnknown>(it->second.identity);
}

com::ComPtr<com::IUnknown> ObjectTable::GiveBack(quint64 id, const QString& peer,
                                                 std::uint32_t count) {
    std::lock_guard lock(mutex_);
    auto it = exported_.find(id);
    if (it == exported_.end()) {
        return nullptr;
    }
    auto refs = it->second.refs.find(peer);
    if (refs == it->second.refs.end()) {
        return nullptr;
    }
    // Clamped, so giving back 5 of 2 references ends at 0 instead of wrapping around.
    refs->second.count -= std::min(refs->second.count, count);
    if (refs->second.count != 0) {
        return nullptr;
    }
    // Moved out before the erase, which would otherwise release the object under the lock.
    com::ComPtr<com::IUnknown> released = std::move(refs->second.hold);
    it->second.refs.erase(refs);
    if (it->second.refs.empty()) {
        // Erased first, as the key is read from the entry. A stale address left here could later
        // match a new object.
        byIdentity_.erase(it->second.identity);
        exported_.erase(it);
    }
    return released;
}

void ObjectTable::AddAdvised(Advised advised) {
    std::lock_guard lock(mutex_);
    advised_.push_back(std::move(advised));
}

std::optional<Advised> ObjectTable::TakeAdvised(const QString& peer,
                                                const com::ComPtr<com::IConnectionPoint>& point,
                                                std::uint32_t cookie) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(advised_.begin(), advised_.end(), [&](const Advised& a) {
        return a.peer == peer && a.point == point && a.cookie == cookie;
    });
    if (it == advised_.end()) {
        return std::nullopt;
    }
    Advised taken = std::move(*it);
    advised_.erase(it);
    return taken;
}

std::vector<Advised> ObjectTable::TakeAdvisedOfSink(const std::pair<QString, quint64>& sink) {
    std::lock_guard lock(mutex_);
    std::vector<Advised> taken;
    for (auto it = advised_.begin(); it != advised_.end();) {
        if (it->sink == sink) {
            taken.push_back(std::move(*it));
            it = advised_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

bool ObjectTable::HasSink(const std::pair<QString, quint64>& sink) const {
    std::lock_guard lock(mutex_);
    return std::any_of(advised_.begin(), advised_.end(),
                       [&sink](const Advised& a) { return a.sink == sink; });
}

void ObjectTable::AddLock(ServerLock serverLock) {
    std::lock_guard lock(mutex_);
    locks_.push_back(std::move(serverLock));
}

bool ObjectTable::TakeLock(const QString& peer, const com::ComPtr<com::IClassFactory>& factory) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(locks_.begin(), locks_.end(), [&](const ServerLock& l) {
        return l.peer == peer && l.factory == factory;
    });
    if (it == locks_.end()) {
        return false;
    }
    // Releases the table's reference under the lock, but not the last one: factory is the same
    // pointer and the caller still holds it.
    locks_.erase(it);
    return true;
}

// match runs with the mutex held, so it must not call back into the table. What is taken is
// appended to dropped.
void ObjectTable::TakeAll(const std::function<bool(const QString&)>& match, Dropped* dropped) {
    std::lock_guard lock(mutex_);
    for (auto it = exported_.begin(); it != exported_.end();) {
        auto& refs = it->second.refs;
        for (auto r = refs.begin(); r != refs.end();) {
            if (match(r->first)) {
                dropped->holds.push_back(std::move(r->second.hold));
                r = refs.erase(r);
            } else {
                ++r;
            }
        }
        if (refs.empty()) {
            byIdentity_.erase(it->second.identity);
            it = exported_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = advised_.begin(); it != advised_.end();) {
        if (match(it->peer)) {
            dropped->advised.push_back(std::move(*it));
            it = advised_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = locks_.begin(); it != locks_.end();) {
        if (match(it->peer)) {
            dropped->locks.push_back(std::move(*it));
            it = locks_.erase(it);
        } else {
            ++it;
        }
    }
}

// A peer with nothing but a server lock or a sink connection is listed too.
std::set<QString> ObjectTable::Peers() const {
    std::lock_guard lock(mutex_);
    std::set<QString> peers;
    for (const auto& [id, entry] : exported_) {
        for (const auto& [peer, refs] : entry.refs) {
            peers.insert(peer);
        }
    }
    for (const ServerLock& l : locks_) {
        peers.insert(l.peer);
    }
    for (const Advised& a : advised_) {
        peers.insert(a.peer);
    }
    return peers;
}

TableStats ObjectTable::Stats() const {
    std::lock_guard lock(mutex_);
    TableStats stats;
    std::set<QString> peers;
    stats.objects = exported_.size();
    for (const auto& [id, entry] : exported_) {
        for (const auto& [peer, refs] : entry.refs) {
            peers.insert(peer);
            // Two peers with 2 and 3 references on one object give objects 1, peers 2, references
            // 5.
            stats.references += refs.count;
        }
    }
    stats.peers = peers.size();
    return stats;
}

}  // namespace kavo::combus
