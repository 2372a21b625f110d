/*
 * Carries COM calls between processes over the session bus: it hands out references to local
 * objects, turns references from peers into proxies and answers incoming requests. Requests arrive
 * in HandleRequest and go to HandleOperation; the codec made for a peer leads to Export and
 * Import. The table records what peers hold here, with their advises and locks, while proxies_
 * keeps one proxy for each owner and id. mutex_ guards proxies_, the published classes, the
 * watched peers and the handlers, and is let go before a handler is called, since that may call
 * back in. PeerGone clears up after a peer that left.
 */
#include "platform/combus/Transport.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/RemoteObject.h"

namespace kavo::combus {

namespace {

// Finds out by asking for each interface and releasing each answer at once. The bits travel in the
// ObjRef: an object with IDispatch and IEnumString gives kCanDispatch | kCanEnumString, and the
// proxy tests them with Can.
quint32 CapsOf(com::IUnknown* object) {
    struct Probe {
        com::GUID iid;
        quint32 cap;
    };
    static const Probe probes[] = {
        {com::IDispatch::iid, kCanDispatch},
        {com::IEnumString::iid, kCanEnumString},
        {com::IConnectionPointContainer::iid, kCanConnectionPointContainer},
        {com::IConnectionPoint::iid, kCanConnectionPoint},
        {com::IClassFactory::iid, kCanClassFactory},
    };
    quint32 caps = 0;
    for (const Probe& probe : probes) {
        void* p = nullptr;
        if (object->QueryInterface(probe.iid, &p) == com::S_OK && p) {
            static_cast<com::IUnknown*>(p)->Release();
            caps |= probe.cap;
        }
    }
    return caps;
}

}  // namespace

// Null while there is no application object or no connected session bus. That outcome is not kept,
// so a later call tries again; once made, the same transport is returned without looking at the
// bus.
Transport* Transport::Get() {
    static std::mutex mutex;
    static Transport* transport = nullptr;
    std::lock_guard lock(mutex);
    if (transport) {
        return transport;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return nullptr;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        return nullptr;
    }
    // Lives as long as the process: proxies and exported objects may outlast any owner.
    auto* home = new QObject;
    // The first call may come from any thread, but work queued to home has to run in the
    // application's thread.
    home->moveToThread(app->thread());
    transport = new Transport(home);
    return transport;
}

Transport::Transport(QObject* home) : home_(home) {
    BusLink::Handlers handlers;
    handlers.request = [this](BusRequest request) { HandleRequest(std::move(request)); };
    handlers.peerGone = [this](const QString& peer) { PeerGone(peer); };
    handlers.busLost = [this] {
        std::function<void()> handler;
        {
            // The handler is copied under the lock and called after it, so it may call the
            // transport without a deadlock.
            std::lock_guard lock(mutex_);
            handler = busLost_;
        }
        if (handler) {
            handler();
        }
    };
    // Made before events_, which is given a reference to it.
    link_ = std::make_unique<BusLink>(QDBusConnection::sessionBus(), home_, std::move(handlers));
    events_ = std::make_unique<EventQueues>(
        *link_,
        [this](const EventQueues::SinkKey& sink, const EventQueues::Event& event) {
            // The codec is that of the sink's owner, so objects among the event's arguments are
            // exported to that process. No result is asked for.
            const ObjectCodec codec = CodecFor(sink.first);
            return RemoteObject::InvokeRequest(codec, sink.second, event.dispid, event.lcid,
                                               com::DISPATCH_METHOD, event.params, false);
        },
        [this](const EventQueues::SinkKey& sink) { DropSink(sink); });
}

// S_OK says only that a reply came; the HRESULT of the remote operation is inside *reply. *reply
// and *replier are written only in that case.
com::HRESULT Transport::Call(const QString& service, const char* method, const QByteArray& payload,
                             QByteArray* reply, QString* replier) {
    if (payload.size() > qsizetype(kMaxMessageBytes)) {
        return RPC_E_INVALID_DATA;
    }
    const BusReply answer =
        link_->Call(service, QString::fromLatin1(method), payload, callTimeoutMs_);
    if (answer.ok) {
        *reply = answer.payload;
        if (replier) {
            *replier = answer.service;
        }
        return com::S_OK;
    }
    const QString& error = answer.errorName;
    // The same code as for a payload refused above, before it was sent.
    if (error == QLatin1String("org.kavo.Com1.Error.TooLarge")) {
        return RPC_E_INVALID_DATA;
    }
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
        return RPC_E_DISCONNECTED;
    }
    // A peer that leaves while a call waits gets this error from the bus, as a time-out does.
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
        !link_->NameHasOwner(service)) {
        return RPC_E_DISCONNECTED;
    }
    // A time-out with the peer still on the bus ends here, so this code leaves open whether the
    // call was carried out.
    return RPC_E_CALL_FAILED;
}

// Reports neither an answer nor a failure to the caller.
void Transport::Send(const QString& service, const char* method, const QByteArray& payload) {
    link_->Send(service, QString::fromLatin1(method), payload);
}

com::HRESULT Transport::PostEvent(RemoteObject* proxy, EventQueues::Event event) {
    if (proxy->disconnected.load()) {
        return RPC_E_DISCONNECTED;
    }
    const ObjRef ref = proxy->Ref();
    const EventQueues::SinkKey key{ref.owner, ref.id};
    // A reference of its own, because the event may still wait after the caller has released the
    // proxy.
    com::ComPtr<com::IUnknown> holder(proxy->Identity());
    // The queue is touched only in home's thread. There the outcome of Post is known at once; from
    // another thread the event is handed over, and S_OK says no more than that.
    if (QThread::currentThread() == home_->thread()) {
        return events_->Post(key, std::move(holder), std::move(event)) ? com::S_OK
                                                                       : RPC_E_CALL_FAILED;
    }
    QMetaObject::invokeMethod(
        home_,
        [this, key, holder = std::move(holder), event = std::move(event)]() mutable {
            IgnoreFailure(events_->Post(key, std::move(holder), std::move(event)),
                          "a full queue drops its sink; the caller had its answer");
        },
        Qt::QueuedConnection);
    return com::S_OK;
}

void Transport::SetEventLimits(const EventLimits& limits) {
    // The limits are in force on return. A blocking call from home's own thread would wait for
    // itself, hence the direct one; from elsewhere, home's thread must be running its event loop.
    QMetaObject::invokeMethod(
        home_, [this, limits] { events_->SetLimits(limits); },
        QThread::currentThread() == home_->thread() ? Qt::DirectConnection
                                                    : Qt::BlockingQueuedConnection);
}

ObjRef Transport::Export(com::IUnknown* object, const QString& peer) {
    if (!object) {
        return {};
    }
    void* proxy = nullptr;
    if (object->QueryInterface(RemoteObject::kProxyIid, &proxy) == com::S_OK && proxy) {
        auto* remote = static_cast<RemoteObject*>(proxy);
        const ObjRef ref = remote->Ref();
        remote->Release();
        // A proxy for a third process is not passed on as it is. If this process holds an object
        // of B and exports it to C, C gets a reference owned by this process and its calls pass
        // through here. Import on the other side depends on this, as it refuses references whose
        // owner is not the sender.
        if (ref.owner == peer) {
            return ref;  // back to its owner
        }
    }
    com::ComPtr<com::IUnknown> identity;
    // Asking for IUnknown gives the object's identity, so one object exported through two
    // interface pointers reaches the table as the same pointer.
    if (object->QueryInterface(com::IUnknown::iid, identity.ReleaseAndGetVoidAddress()) !=
            com::S_OK ||
        !identity) {
        return {};
    }
    const quint32 caps = CapsOf(identity.Get());
    const ObjRef ref{Self(), table_.Hold(identity, caps, peer), caps};
    // Lets PeerGone drop the hold if the peer leaves without giving it back.
    WatchPeer(peer);
    ReferencesChanged();
    return ref;
}

com::ComPtr<com::IUnknown> Transport::Import(const ObjRef& ref, const QString& from) {
    if (ref.IsNull()) {
        return nullptr;
    }
    // An object of this process comes back as itself, not as a proxy that would call its own
    // process over the bus.
    if (ref.owner == Self()) {
        // Only an object that was handed to that peer can come back from it.
        return table_.Held(ref.id, from);
    }
    // A peer hands out references to its own objects only (see ObjRef).
    if (ref.owner != from) {
        return nullptr;
    }
    RemoteObject* proxy = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto key = std::make_pair(ref.owner, ref.id);
        if (auto it = proxies_.find(key); it != proxies_.end()) {
            proxy = it->second;
            // Done under the lock that ReleaseProxy takes, so the count cannot fall to zero
            // between the lookup and this step.
            proxy->Count().fetch_add(1);
            // Counts each arrival of the reference. After three arrivals it is 3, and the last
            // local release gives back 3 in one message.
            ++proxy->remoteRefs;
            return com::ComPtr<com::IUnknown>::Adopt(proxy->Identity());
        }
        // Starts with a count of 1, which Adopt below takes over.
        proxy = new RemoteObject(*this, ref);
        proxy->remoteRefs = 1;
        proxies_.emplace(key, proxy);
    }
    // Outside the lock, because WatchPeer takes mutex_ itself.
    WatchPeer(from);
    return com::ComPtr<com::IUnknown>::Adopt(proxy->Identity());
}

ObjectCodec Transport::CodecFor(const QString& peer) {
    ObjectCodec codec;
    // The peer's name is captured by value, so the codec does not depend on the argument staying
    // alive.
    codec.exportObject = [this, peer](com::IUnknown* object) { return Export(object, peer); };
    codec.importObject = [this, peer](const ObjRef& ref) { return Import(ref, peer); };
    return codec;
}

com::ULONG Transport::ReleaseProxy(RemoteObject* proxy) {
    // Counting down and leaving proxies_ are one step under this lock. Otherwise Import could find
    // a proxy whose count had just reached zero and hand it out before the delete.
    std::unique_lock lock(mutex_);
    const com::ULONG left = proxy->Count().fetch_sub(1) - 1;
    if (left != 0) {
        return left;
    }
    const ObjRef ref = proxy->Ref();
    // PeerGone may have removed this proxy already, and a newer one may have the same key; only
    // the proxy's own entry is erased.
    if (auto it = proxies_.find(std::make_pair(ref.owner, ref.id));
        it != proxies_.end() && it->second == proxy) {
        proxies_.erase(it);
    }
    const std::uint32_t counted = proxy->remoteRefs;
    const bool gone = proxy->disconnected.load();
    // The values needed below were copied first, so the message is sent without holding the lock.
    lock.unlock();
    // After the application object is gone there is no bus to tell; the owner sees this
    // process leave instead.
    if (!gone && counted != 0 && QCoreApplication::instance()) {
        Send(ref.owner, "Release", WireWriter().Id(ref.id).UInt(counted).Take());
    }
    delete proxy;
    return 0;
}

void Transport::SetPublished(const com::GUID& clsid, bool published) {
    std::lock_guard lock(mutex_);
    // Publishing is not counted: one call with false undoes any number of calls with true.
    if (published) {
        published_.insert(clsid);
    } else {
        published_.erase(clsid);
    }
}

bool Transport::IsPublished(const com::GUID& clsid) const {
    std::lock_guard lock(mutex_);
    return published_.count(clsid) != 0;
}

// Ends what peers hold of this process. Proxies for objects of other processes are left as they
// are.
void Transport::DisconnectAll() {
    Dropped dropped;
    table_.TakeAll([](const QString&) { return true; }, &dropped);
    Release(std::move(dropped));
}

std::vector<std::string> Transport::Peers() const {
    std::vector<std::string> names;
    for (const QString& peer : table_.Peers()) {
        names.push_back(peer.toStdString());
    }
    return names;
}

void Transport::SetPeerGoneHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    peerGone_ = std::move(handler);
}

void Transport::SetReferencesChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    referencesChanged_ = std::move(handler);
}

void Transport::SetBusLostHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    busLost_ = std::move(handler);
}

TableStats Transport::Stats() const {
    TableStats stats = table_.Stats();
    std::lock_guard lock(mutex_);
    stats.proxies = proxies_.size();
    // The queue is read only in home's thread; from another thread, events keeps the value that
    // came with the table's figures.
    if (QThread::currentThread() == home_->thread()) {
        stats.events = events_->Pending();
    }
    return stats;
}

void Transport::HandleRequest(BusRequest request) {
    // Sent with Send, which waits for no answer, so no reply is made.
    if (request.member == QLatin1String("Release")) {
        HandleRelease(request.caller, request.payload);
        return;
    }
    const QByteArray reply =
        HandleOperation(*this, request.caller, request.member, request.payload);
    link_->Reply(request.reply, reply);
}

void Transport::HandleRelease(const QString& caller, const QByteArray& payload) {
    WireReader in(payload);
    const quint64 id = in.Id();
    const quint32 count = in.UInt();
    // A malformed release is dropped, as there is no reply to carry an error.
    if (!in.Ok()) {
        return;
    }
    com::ComPtr<com::IUnknown> released = table_.GiveBack(id, caller, count);
    if (!released) {
        return;
    }
    released = nullptr;  // outside the table's lock: the object's end may call anything
    ReferencesChanged();
}

void Transport::WatchPeer(const QString& peer) {
    if (peer == Self()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // insert reports false for a name already in the set, so the link is asked once for a peer
        // until PeerGone takes the name out.
        if (!watched_.insert(peer).second) {
            return;
        }
    }
    link_->WatchPeer(peer);
}

void Transport::PeerGone(const QString& peer) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        // A repeated notice for the same peer ends here.
        if (watched_.erase(peer) == 0) {
            return;
        }
        for (auto it = proxies_.begin(); it != proxies_.end();) {
            if (it->first.first == peer) {
                // Marked and not deleted, as local code may still hold the proxy. Its last release
                // deletes it and, seeing the mark, sends nothing to the owner.
                it->second->disconnected.store(true);
                it = proxies_.erase(it);
            } else {
                ++it;
            }
        }
        handler = peerGone_;
    }
    link_->UnwatchPeer(peer);
    events_->ForgetPeer(peer);
    Dropped dropped;
    table_.TakeAll([&peer](const QString& p) { return p == peer; }, &dropped);
    // Read now, because the next line moves dropped away. The handler hears only of peers for
    // which the table held something, not of those that merely owned proxies here.
    const bool held = !dropped.Empty();
    Release(std::move(dropped));
    if (held && handler) {
        handler(peer.toStdString());
    }
}

// Runs when the event queues give a sink up: ending its connections at their points keeps the
// sources from sending to it further.
void Transport::DropSink(const EventQueues::SinkKey& sink) {
    Dropped dropped;
    dropped.advised = table_.TakeAdvisedOfSink(sink);
    Release(std::move(dropped));
}

void Transport::SinkDisconnected(const std::pair<QString, quint64>& sink) {
    // The same sink may serve several connections, so its queue is forgotten only when the table
    // has none left for it.
    if (!sink.first.isEmpty() && !table_.HasSink(sink)) {
        events_->ForgetSink(sink);
    }
}

// Advises and locks are undone while dropped still holds the points and factories they need. One
// that fails does not stop the rest.
void Transport::Release(Dropped dropped) {
    const bool any = !dropped.Empty();
    for (Advised& a : dropped.advised) {
        IgnoreFailure(a.point->Unadvise(a.cookie), "the peer is gone whatever the source says");
    }
    for (ServerLock& l : dropped.locks) {
        IgnoreFailure(l.factory->LockServer(false), "the peer is gone whatever the factory says");
    }
    // Lets the references go before ReferencesChanged, so the handler finds them already released.
    dropped = Dropped{};
    if (any) {
        ReferencesChanged();
    }
}

void Transport::ReferencesChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied for a call outside the lock, as the handler may well call Stats, which takes
        // mutex_ too.
        handler = referencesChanged_;
    }
    if (handler) {
        handler();
    }
}

}  // namespace kavo::combus
