#include "platform/combus/Transport.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "platform/com/Activation.h"
#include "platform/combus/BusWait.h"
#include "platform/combus/RemoteObject.h"

namespace kavo::combus {

namespace {

// Bounds on what one request may ask for, so that a malformed request cannot make the serving
// process allocate without limit.
constexpr quint32 kMaxArgs = 1024;
constexpr quint32 kMaxNames = 256;
constexpr quint32 kMaxEnumChunk = 4096;

// The bus endpoint: hands every call on kObjectPath to the transport.
class Endpoint final : public QDBusVirtualObject {
  public:
    explicit Endpoint(Transport& transport) : transport_(transport) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        return transport_.HandleMessage(message);
    }

  private:
    Transport& transport_;
};

QByteArray Code(com::HRESULT hr) {
    return WireWriter().Int(hr).Take();
}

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

template <typename I>
com::ComPtr<I> As(const com::ComPtr<com::IUnknown>& object) {
    return object ? object.As<I>() : com::ComPtr<I>();
}

}  // namespace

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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    // Lives as long as the process: proxies and exported objects may outlast any owner.
    auto* home = new QObject;
    home->moveToThread(app->thread());
    transport = new Transport(bus, home);
    return transport;
}

Transport::Transport(QDBusConnection bus, QObject* home)
    : bus_(std::move(bus)), self_(bus_.baseService()), home_(home) {
    auto* endpoint = new Endpoint(*this);
    endpoint->moveToThread(home_->thread());
    bus_.registerVirtualObject(QString::fromLatin1(kObjectPath), endpoint,
                               QDBusConnection::SingleNode);
    watcher_ =
        new QDBusServiceWatcher(QString(), bus_, QDBusServiceWatcher::WatchForUnregistration);
    watcher_->moveToThread(home_->thread());
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, home_,
                     [this](const QString& name) { PeerGone(name); });
}

com::HRESULT Transport::Call(const QString& service, const char* method, const QByteArray& payload,
                             QByteArray* reply, QString* replier) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface),
                                                       QString::fromLatin1(method));
    call << payload;
    call.setAutoStartService(false);
    const QDBusMessage answer = AwaitReply(bus_, call, callTimeoutMs_, home_->thread());
    if (answer.type() == QDBusMessage::ReplyMessage) {
        *reply = answer.arguments().value(0).toByteArray();
        if (replier) {
            *replier = answer.service();
        }
        return com::S_OK;
    }
    const QString error = answer.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
        return RPC_E_DISCONNECTED;
    }
    // A peer that leaves while a call waits gets this error from the bus, as a time-out does.
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") && !NameHasOwner(service)) {
        return RPC_E_DISCONNECTED;
    }
    return RPC_E_CALL_FAILED;
}

void Transport::Send(const QString& service, const char* method, const QByteArray& payload) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface),
                                                       QString::fromLatin1(method));
    call << payload;
    call.setAutoStartService(false);
    bus_.send(call);
}

bool Transport::NameHasOwner(const QString& name) {
    const QDBusReply<bool> reply = bus_.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

bool Transport::WaitForName(const QString& name, int timeoutMs) {
    return WaitForBusName(bus_, name, timeoutMs, home_->thread());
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
        if (ref.owner == peer) {
            return ref;  // back to its owner
        }
    }
    com::ComPtr<com::IUnknown> identity;
    if (object->QueryInterface(com::IUnknown::iid, identity.ReleaseAndGetVoidAddress()) !=
            com::S_OK ||
        !identity) {
        return {};
    }
    const quint32 caps = CapsOf(identity.Get());
    ObjRef ref{self_, 0, caps};
    {
        std::lock_guard lock(mutex_);
        auto found = byIdentity_.find(identity.Get());
        if (found == byIdentity_.end()) {
            found = byIdentity_.emplace(identity.Get(), nextId_++).first;
            Exported& entry = exported_[found->second];
            entry.identity = identity.Get();
            entry.caps = caps;
        }
        ref.id = found->second;
        PeerRefs& refs = exported_[ref.id].refs[peer];
        if (!refs.hold) {
            refs.hold = identity;
        }
        ++refs.count;
    }
    WatchPeer(peer);
    ReferencesChanged();
    return ref;
}

com::ComPtr<com::IUnknown> Transport::Import(const ObjRef& ref, const QString& from) {
    if (ref.IsNull()) {
        return nullptr;
    }
    if (ref.owner == self_) {
        std::lock_guard lock(mutex_);
        auto it = exported_.find(ref.id);
        // Only an object that was handed to that peer can come back from it.
        if (it == exported_.end() || it->second.refs.count(from) == 0) {
            return nullptr;
        }
        return com::ComPtr<com::IUnknown>(it->second.identity);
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
            proxy->Count().fetch_add(1);
            ++proxy->remoteRefs;
            return com::ComPtr<com::IUnknown>::Adopt(proxy->Identity());
        }
        proxy = new RemoteObject(*this, ref);
        proxy->remoteRefs = 1;
        proxies_.emplace(key, proxy);
    }
    WatchPeer(from);
    return com::ComPtr<com::IUnknown>::Adopt(proxy->Identity());
}

ObjectCodec Transport::CodecFor(const QString& peer) {
    ObjectCodec codec;
    codec.exportObject = [this, peer](com::IUnknown* object) { return Export(object, peer); };
    codec.importObject = [this, peer](const ObjRef& ref) { return Import(ref, peer); };
    return codec;
}

com::ULONG Transport::ReleaseProxy(RemoteObject* proxy) {
    std::unique_lock lock(mutex_);
    const com::ULONG left = proxy->Count().fetch_sub(1) - 1;
    if (left != 0) {
        return left;
    }
    const ObjRef ref = proxy->Ref();
    if (auto it = proxies_.find(std::make_pair(ref.owner, ref.id));
        it != proxies_.end() && it->second == proxy) {
        proxies_.erase(it);
    }
    const std::uint32_t counted = proxy->remoteRefs;
    const bool gone = proxy->disconnected.load();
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
    if (published) {
        published_.insert(clsid);
    } else {
        published_.erase(clsid);
    }
}

void Transport::DisconnectAll() {
    Dropped dropped;
    TakeAll([](const QString&) { return true; }, &dropped);
    Release(std::move(dropped));
}

std::vector<std::string> Transport::Peers() const {
    std::set<QString> peers;
    {
        std::lock_guard lock(mutex_);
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
    }
    std::vector<std::string> names;
    for (const QString& peer : peers) {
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

TableStats Transport::Stats() const {
    std::lock_guard lock(mutex_);
    TableStats stats;
    std::set<QString> peers;
    stats.objects = exported_.size();
    for (const auto& [id, entry] : exported_) {
        for (const auto& [peer, refs] : entry.refs) {
            peers.insert(peer);
            stats.references += refs.count;
        }
    }
    stats.peers = peers.size();
    stats.proxies = proxies_.size();
    return stats;
}

bool Transport::HandleMessage(const QDBusMessage& message) {
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.interface() != QLatin1String(kInterface)) {
        return false;
    }
    const QString caller = message.service();
    const QByteArray payload = message.arguments().value(0).toByteArray();
    if (message.member() == QLatin1String("Release")) {
        HandleRelease(caller, payload);
        return true;
    }
    const QByteArray reply = Dispatch(caller, message.member(), payload);
    bus_.send(message.createReply(QVariant(reply)));
    return true;
}

QByteArray Transport::Dispatch(const QString& caller, const QString& method,
                               const QByteArray& payload) {
    if (method == QLatin1String("CreateInstance")) {
        return HandleCreate(caller, payload, false);
    }
    if (method == QLatin1String("GetClassObject")) {
        return HandleCreate(caller, payload, true);
    }
    return HandleObject(caller, method, payload);
}

QByteArray Transport::HandleCreate(const QString& caller, const QByteArray& payload,
                                   bool classObject) {
    WireReader in(payload);
    const com::GUID clsid = in.Guid();
    const com::GUID iid = in.Guid();
    if (!in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    {
        std::lock_guard lock(mutex_);
        if (published_.count(clsid) == 0) {
            return Code(com::CLASS_E_CLASSNOTAVAILABLE);
        }
    }
    com::ComPtr<com::IUnknown> registered;
    for (const com::RegisteredClassObject& entry : com::RegisteredClassObjects()) {
        if (entry.clsid == clsid && (entry.clsctx & com::CLSCTX_LOCAL_SERVER) != 0) {
            registered = entry.classObject;
            break;
        }
    }
    if (!registered) {
        return Code(com::CLASS_E_CLASSNOTAVAILABLE);
    }
    void* made = nullptr;
    com::HRESULT hr = com::S_OK;
    if (classObject) {
        hr = registered->QueryInterface(iid, &made);
    } else if (com::ComPtr<com::IClassFactory> factory = registered.As<com::IClassFactory>()) {
        hr = factory->CreateInstance(nullptr, iid, &made);
    } else {
        hr = com::E_NOINTERFACE;
    }
    com::ComPtr<com::IUnknown> object = com::ComPtr<com::IUnknown>::Adopt(
        com::SUCCEEDED(hr) ? static_cast<com::IUnknown*>(made) : nullptr);
    if (com::SUCCEEDED(hr) && !object) {
        hr = com::E_POINTER;
    }
    const ObjectCodec codec = CodecFor(caller);
    WireWriter out(&codec);
    out.Int(hr).Object(com::SUCCEEDED(hr) ? object.Get() : nullptr);
    return out.Take();
}

com::ComPtr<com::IUnknown> Transport::Target(const QString& caller, quint64 id) {
    std::lock_guard lock(mutex_);
    auto it = exported_.find(id);
    if (it == exported_.end() || it->second.refs.count(caller) == 0) {
        return nullptr;
    }
    return com::ComPtr<com::IUnknown>(it->second.identity);
}

QByteArray Transport::HandleObject(const QString& caller, const QString& method,
                                   const QByteArray& payload) {
    const ObjectCodec codec = CodecFor(caller);
    WireReader in(payload, &codec);
    const quint64 id = in.Id();
    if (!in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    // Calls reach only objects that were handed to the caller and that it still holds.
    const com::ComPtr<com::IUnknown> target = Target(caller, id);
    if (!target) {
        return Code(RPC_E_DISCONNECTED);
    }
    WireWriter out(&codec);
    const auto is = [&method](const char* name) { return method == QLatin1String(name); };

    if (is("QueryInterface")) {
        const com::GUID iid = in.Guid();
        if (!in.Ok()) {
            return Code(RPC_E_INVALID_DATA);
        }
        com::ComPtr<com::IUnknown> answer;
        const com::HRESULT hr = target->QueryInterface(iid, answer.ReleaseAndGetVoidAddress());
        return Code(hr);
    }

    if (is("GetIDsOfNames") || is("Invoke")) {
        const com::ComPtr<com::IDispatch> dispatch = As<com::IDispatch>(target);
        if (!dispatch) {
            return Code(com::E_NOINTERFACE);
        }
        if (is("GetIDsOfNames")) {
            const com::LCID lcid = in.UInt();
            const quint32 count = in.UInt();
            if (!in.Ok() || count == 0 || count > kMaxNames) {
                return Code(RPC_E_INVALID_DATA);
            }
            std::vector<std::u16string> names(count);
            for (std::u16string& name : names) {
                name = in.Text();
            }
            if (!in.Ok()) {
                return Code(RPC_E_INVALID_DATA);
            }
            std::vector<com::DISPID> ids(count, com::DISPID_UNKNOWN);
            out.Int(dispatch->GetIDsOfNames(names.data(), count, lcid, ids.data()));
            for (com::DISPID dispid : ids) {
                out.Int(dispid);
            }
            return out.Take();
        }
        const com::DISPID dispid = in.Int();
        const com::LCID lcid = in.UInt();
        const auto flags = static_cast<std::uint16_t>(in.UInt());
        const quint32 argc = in.UInt();
        if (!in.Ok() || argc > kMaxArgs) {
            return Code(RPC_E_INVALID_DATA);
        }
        // By-reference arguments point at slots of this frame; their final values go back.
        std::vector<com::Variant> slots(argc);
        std::vector<quint32> byRef;
        com::DispParams params;
        params.args.resize(argc);
        for (quint32 i = 0; i < argc; ++i) {
            bool isRef = false;
            com::Variant value = in.Value(&isRef);
            if (isRef) {
                slots[i] = std::move(value);
                params.args[i] = com::Variant::ByRef(&slots[i]);
                byRef.push_back(i);
            } else {
                params.args[i] = std::move(value);
            }
        }
        const quint32 named = in.UInt();
        if (!in.Ok() || named > argc) {
            return Code(RPC_E_INVALID_DATA);
        }
        params.namedArgs.resize(named);
        for (com::DISPID& n : params.namedArgs) {
            n = in.Int();
        }
        const bool wantResult = in.Bool();
        if (!in.Ok()) {
            return Code(RPC_E_INVALID_DATA);
        }
        com::Variant result;
        com::ExcepInfo info;
        std::uint32_t argErr = 0;
        com::HRESULT hr = dispatch->Invoke(dispid, lcid, flags, params,
                                           wantResult ? &result : nullptr, &info, &argErr);
        bool carried = WireWriter::Carries(result);
        for (quint32 index : byRef) {
            carried = carried && WireWriter::Carries(slots[index]);
        }
        if (!carried) {
            hr = RPC_E_INVALID_DATA;
            result = com::Variant();
            byRef.clear();
        }
        out.Int(hr);
        (void)out.Value(result);
        out.Excep(info).UInt(argErr).UInt(quint32(byRef.size()));
        for (quint32 index : byRef) {
            out.UInt(index);
            (void)out.Value(slots[index]);
        }
        return out.Take();
    }

    if (method.startsWith(QLatin1String("Enum"))) {
        const com::ComPtr<com::IEnumString> strings = As<com::IEnumString>(target);
        if (!strings) {
            return Code(com::E_NOINTERFACE);
        }
        if (is("EnumNext")) {
            const quint32 count = in.UInt();
            if (!in.Ok() || count > kMaxEnumChunk) {
                return Code(RPC_E_INVALID_DATA);
            }
            std::vector<char16_t*> got(count, nullptr);
            std::uint32_t fetched = 0;
            const com::HRESULT hr =
                count == 0 ? com::S_OK : strings->Next(count, got.data(), &fetched);
            fetched = com::SUCCEEDED(hr) ? std::min<std::uint32_t>(fetched, count) : 0;
            out.Int(hr).UInt(fetched);
            for (std::uint32_t i = 0; i < fetched; ++i) {
                out.Text(got[i] ? std::u16string(got[i]) : std::u16string());
                com::CoTaskMemFree(got[i]);
            }
            return out.Take();
        }
        if (is("EnumSkip")) {
            const quint32 count = in.UInt();
            return in.Ok() ? Code(strings->Skip(count)) : Code(RPC_E_INVALID_DATA);
        }
        if (is("EnumReset")) {
            return Code(strings->Reset());
        }
        if (is("EnumClone")) {
            com::ComPtr<com::IEnumString> clone;
            const com::HRESULT hr = strings->Clone(&clone);
            out.Int(hr).Object(com::SUCCEEDED(hr) ? clone.Get() : nullptr);
            return out.Take();
        }
        return Code(com::E_NOTIMPL);
    }

    if (is("FindConnectionPoint")) {
        const com::GUID iid = in.Guid();
        const auto container = As<com::IConnectionPointContainer>(target);
        if (!in.Ok() || !container) {
            return Code(in.Ok() ? com::E_NOINTERFACE : RPC_E_INVALID_DATA);
        }
        com::ComPtr<com::IConnectionPoint> point;
        const com::HRESULT hr = container->FindConnectionPoint(iid, &point);
        out.Int(hr).Object(com::SUCCEEDED(hr) ? point.Get() : nullptr);
        return out.Take();
    }

    if (is("GetConnectionInterface") || is("GetConnectionPointContainer") || is("Advise") ||
        is("Unadvise")) {
        const auto point = As<com::IConnectionPoint>(target);
        if (!point) {
            return Code(com::E_NOINTERFACE);
        }
        if (is("GetConnectionInterface")) {
            com::GUID iid{};
            const com::HRESULT hr = point->GetConnectionInterface(&iid);
            out.Int(hr).Guid(iid);
            return out.Take();
        }
        if (is("GetConnectionPointContainer")) {
            com::ComPtr<com::IConnectionPointContainer> container;
            const com::HRESULT hr = point->GetConnectionPointContainer(&container);
            out.Int(hr).Object(com::SUCCEEDED(hr) ? container.Get() : nullptr);
            return out.Take();
        }
        if (is("Advise")) {
            const com::ComPtr<com::IUnknown> sink = in.Object();
            if (!in.Ok() || !sink) {
                return Code(in.Ok() ? com::E_POINTER : RPC_E_INVALID_DATA);
            }
            // The sink answers the point's event interface with its IDispatch.
            com::GUID events{};
            void* proxy = nullptr;
            if (com::SUCCEEDED(point->GetConnectionInterface(&events)) &&
                sink->QueryInterface(RemoteObject::kProxyIid, &proxy) == com::S_OK && proxy) {
                static_cast<RemoteObject*>(proxy)->AllowDispatchInterface(events);
                static_cast<RemoteObject*>(proxy)->Release();
            }
            std::uint32_t cookie = 0;
            const com::HRESULT hr = point->Advise(sink.Get(), &cookie);
            if (com::SUCCEEDED(hr)) {
                std::lock_guard lock(mutex_);
                advised_.push_back({caller, point, cookie});
            }
            out.Int(hr).UInt(cookie);
            return out.Take();
        }
        const std::uint32_t cookie = in.UInt();
        if (!in.Ok()) {
            return Code(RPC_E_INVALID_DATA);
        }
        // A client ends only the connections it made.
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(advised_.begin(), advised_.end(), [&](const Advised& a) {
                return a.peer == caller && a.point == point && a.cookie == cookie;
            });
            if (it == advised_.end()) {
                return Code(com::CONNECT_E_NOCONNECTION);
            }
            advised_.erase(it);
        }
        return Code(point->Unadvise(cookie));
    }

    if (is("FactoryCreateInstance") || is("LockServer")) {
        const auto factory = As<com::IClassFactory>(target);
        if (!factory) {
            return Code(com::E_NOINTERFACE);
        }
        if (is("FactoryCreateInstance")) {
            const com::GUID iid = in.Guid();
            if (!in.Ok()) {
                return Code(RPC_E_INVALID_DATA);
            }
            void* made = nullptr;
            com::HRESULT hr = factory->CreateInstance(nullptr, iid, &made);
            com::ComPtr<com::IUnknown> object = com::ComPtr<com::IUnknown>::Adopt(
                com::SUCCEEDED(hr) ? static_cast<com::IUnknown*>(made) : nullptr);
            if (com::SUCCEEDED(hr) && !object) {
                hr = com::E_POINTER;
            }
            out.Int(hr).Object(com::SUCCEEDED(hr) ? object.Get() : nullptr);
            return out.Take();
        }
        const bool lockIt = in.Bool();
        if (!in.Ok()) {
            return Code(RPC_E_INVALID_DATA);
        }
        if (lockIt) {
            const com::HRESULT hr = factory->LockServer(true);
            if (com::SUCCEEDED(hr)) {
                std::lock_guard lock(mutex_);
                locks_.push_back({caller, factory});
            }
            ReferencesChanged();
            return Code(hr);
        }
        // An unlock counts only against a lock the same client took.
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(locks_.begin(), locks_.end(), [&](const ServerLock& l) {
                return l.peer == caller && l.factory == factory;
            });
            if (it == locks_.end()) {
                return Code(com::S_OK);
            }
            locks_.erase(it);
        }
        const com::HRESULT hr = factory->LockServer(false);
        ReferencesChanged();
        return Code(hr);
    }
    return Code(com::E_NOTIMPL);
}

void Transport::HandleRelease(const QString& caller, const QByteArray& payload) {
    WireReader in(payload);
    const quint64 id = in.Id();
    const quint32 count = in.UInt();
    if (!in.Ok()) {
        return;
    }
    com::ComPtr<com::IUnknown> released;
    {
        std::lock_guard lock(mutex_);
        auto it = exported_.find(id);
        if (it == exported_.end()) {
            return;
        }
        auto refs = it->second.refs.find(caller);
        if (refs == it->second.refs.end()) {
            return;
        }
        refs->second.count -= std::min(refs->second.count, count);
        if (refs->second.count != 0) {
            return;
        }
        released = std::move(refs->second.hold);
        it->second.refs.erase(refs);
        if (it->second.refs.empty()) {
            byIdentity_.erase(it->second.identity);
            exported_.erase(it);
        }
    }
    released = nullptr;  // outside the lock: the object's end may call anything
    ReferencesChanged();
}

void Transport::WatchPeer(const QString& peer) {
    if (peer == self_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!watched_.insert(peer).second) {
            return;
        }
    }
    // The watch lives on the event-loop thread; the peer may have left before it began (its
    // unique name never comes back), so the bus is asked once the watch is in place.
    const auto watch = [this, peer] {
        watcher_->addWatchedService(peer);
        if (!NameHasOwner(peer)) {
            QMetaObject::invokeMethod(
                home_, [this, peer] { PeerGone(peer); }, Qt::QueuedConnection);
        }
    };
    if (QThread::currentThread() == home_->thread()) {
        watch();
    } else {
        QMetaObject::invokeMethod(home_, watch, Qt::QueuedConnection);
    }
}

void Transport::PeerGone(const QString& peer) {
    std::function<void(const std::string&)> handler;
    bool held = false;
    Dropped dropped;
    {
        std::lock_guard lock(mutex_);
        if (watched_.erase(peer) == 0) {
            return;
        }
        for (auto it = proxies_.begin(); it != proxies_.end();) {
            if (it->first.first == peer) {
                it->second->disconnected.store(true);
                it = proxies_.erase(it);
            } else {
                ++it;
            }
        }
        handler = peerGone_;
    }
    watcher_->removeWatchedService(peer);
    TakeAll([&peer](const QString& p) { return p == peer; }, &dropped);
    held = !dropped.holds.empty() || !dropped.advised.empty() || !dropped.locks.empty();
    Release(std::move(dropped));
    if (held && handler) {
        handler(peer.toStdString());
    }
}

void Transport::TakeAll(const std::function<bool(const QString&)>& match, Dropped* dropped) {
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

void Transport::Release(Dropped dropped) {
    const bool any = !dropped.holds.empty() || !dropped.advised.empty() || !dropped.locks.empty();
    for (Advised& a : dropped.advised) {
        (void)a.point->Unadvise(a.cookie);
    }
    for (ServerLock& l : dropped.locks) {
        (void)l.factory->LockServer(false);
    }
    dropped = Dropped{};
    if (any) {
        ReferencesChanged();
    }
}

void Transport::ReferencesChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = referencesChanged_;
    }
    if (handler) {
        handler();
    }
}

}  // namespace kavo::combus
