// The answer to each operation of the transport's protocol (Transport.h lists them), one
// handler an operation, chosen by name from a table.

#include <algorithm>

#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/RemoteObject.h"
#include "platform/combus/Transport.h"

namespace kavo::combus {

namespace {

// Bounds on what one request may ask for, so that a malformed request cannot make the serving
// process allocate without limit.
constexpr quint32 kMaxArgs = 1024;
// Checked before the vector of names is sized: 256 names pass, 257 are refused.
constexpr quint32 kMaxNames = 256;
// The largest count one Next may ask for. It is tested before the array of string pointers is
// made, so a larger request never reaches the enumerator.
constexpr quint32 kMaxEnumChunk = 4096;

// A reply that holds only the HRESULT. Handlers return it before they have written anything to
// r.out, so such a reply has none of the operation's other fields.
QByteArray Code(com::HRESULT hr) {
    return WireWriter().Int(hr).Take();
}

// A null object gives a null pointer here instead of a call through null. Handlers test the result
// and answer E_NOINTERFACE when the target lacks the interface they need.
template <typename I>
com::ComPtr<I> As(const com::ComPtr<com::IUnknown>& object) {
    return object ? object.As<I>() : com::ComPtr<I>();
}

// One request on an object the caller holds.
struct ObjectRequest {
    // The members that are references point at the locals and arguments of HandleOperation, so a
    // request must not be kept after its handler returns.
    Transport& transport;
    // Advises and locks are recorded under this name, which ties them to the client that made
    // them.
    const QString& caller;
    // Already past the object id, which HandleOperation read. A handler goes on with the fields of
    // its own operation.
    WireReader& in;
    WireWriter& out;
    // A counted reference, so the object stays alive until the handler returns even if the call
    // itself makes the table let go of it.
    com::ComPtr<com::IUnknown> target;
};

// The reply with an object made by a call that answered hr.
QByteArray WithObject(WireWriter& out, com::HRESULT hr, void* made) {
    // Adopt takes over the reference the call returned instead of adding one. The cast from void*
    // relies on each interface beginning with IUnknown, as COM interfaces do. After a failure made
    // is not looked at.
    com::ComPtr<com::IUnknown> object = com::ComPtr<com::IUnknown>::Adopt(
        com::SUCCEEDED(hr) ? static_cast<com::IUnknown*>(made) : nullptr);
    // A call that reports success but made nothing is answered as E_POINTER, so the caller is not
    // told of an object that does not exist.
    if (com::SUCCEEDED(hr) && !object) {
        hr = com::E_POINTER;
    }
    out.Int(hr).Object(com::SUCCEEDED(hr) ? object.Get() : nullptr);
    return out.Take();
}

QByteArray OnQueryInterface(ObjectRequest& r) {
    const com::GUID iid = r.in.Guid();
    if (!r.in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    com::ComPtr<com::IUnknown> answer;
    // The pointer obtained is released when answer goes out of scope: the reply says only whether
    // the object answers iid and hands out no new reference.
    return Code(r.target->QueryInterface(iid, answer.ReleaseAndGetVoidAddress()));
}

QByteArray OnGetIDsOfNames(ObjectRequest& r) {
    const auto dispatch = As<com::IDispatch>(r.target);
    if (!dispatch) {
        return Code(com::E_NOINTERFACE);
    }
    const com::LCID lcid = r.in.UInt();
    const quint32 count = r.in.UInt();
    // The count is tested before it sizes anything, and a request for zero names is refused like a
    // malformed one.
    if (!r.in.Ok() || count == 0 || count > kMaxNames) {
        return Code(RPC_E_INVALID_DATA);
    }
    std::vector<std::u16string> names(count);
    for (std::u16string& name : names) {
        name = r.in.Text();
    }
    // One test covers all the names, so the loop above relies on the reader remembering a read
    // that failed.
    if (!r.in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    // Filled beforehand, so an id the object leaves untouched goes back as DISPID_UNKNOWN.
    std::vector<com::DISPID> ids(count, com::DISPID_UNKNOWN);
    r.out.Int(dispatch->GetIDsOfNames(names.data(), count, lcid, ids.data()));
    // The ids follow even after a failure, because GetIDsOfNames may fail for one name and still
    // have found the others.
    for (com::DISPID dispid : ids) {
        r.out.Int(dispid);
    }
    return r.out.Take();
}

QByteArray OnInvoke(ObjectRequest& r) {
    const auto dispatch = As<com::IDispatch>(r.target);
    if (!dispatch) {
        return Code(com::E_NOINTERFACE);
    }
    WireReader& in = r.in;
    const com::DISPID dispid = in.Int();
    const com::LCID lcid = in.UInt();
    const auto flags = static_cast<std::uint16_t>(in.UInt());
    const quint32 argc = in.UInt();
    // Must come before slots and params.args are sized from argc.
    if (!in.Ok() || argc > kMaxArgs) {
        return Code(RPC_E_INVALID_DATA);
    }
    // By-reference arguments point at slots of this frame; their final values go back.
    std::vector<com::Variant> slots(argc);
    // Positions of the by-reference arguments, in rising order. With three arguments of which only
    // the second is by reference, it holds {1}, and the reply ends with the count 1, the index 1
    // and the final value of slots[1].
    std::vector<quint32> byRef;
    com::DispParams params;
    params.args.resize(argc);
    for (quint32 i = 0; i < argc; ++i) {
        bool isRef = false;
        com::Variant value = in.Value(&isRef);
        if (isRef) {
            slots[i] = std::move(value);
            // slots got its full size above and does not grow, so this address stays valid through
            // the call. Adding elements to it one by one could move them and leave earlier
            // arguments dangling.
            params.args[i] = com::Variant::ByRef(&slots[i]);
            byRef.push_back(i);
        } else {
            params.args[i] = std::move(value);
        }
    }
    const quint32 named = in.UInt();
    // This Ok also covers the argument values read in the loop. Named ids belong to arguments, so
    // with two arguments a count of 2 passes and 3 is refused.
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
    // When no result is wanted the object gets a null pointer. The untouched result is still
    // written below, so the layout of the reply stays the same.
    com::HRESULT hr = dispatch->Invoke(dispid, lcid, flags, params, wantResult ? &result : nullptr,
                                       &info, &argErr);
    // Every value is tested before the first is written, since the reply could not be changed
    // halfway. The call has already run by now: RPC_E_INVALID_DATA here means that its answer
    // cannot travel, not that nothing happened.
    bool carried = WireWriter::Carries(result);
    for (quint32 index : byRef) {
        carried = carried && WireWriter::Carries(slots[index]);
    }
    if (!carried) {
        hr = RPC_E_INVALID_DATA;
        result = com::Variant();
        // One value that cannot be carried drops all by-reference values, not just its own, and
        // the count below becomes 0.
        byRef.clear();
    }
    WireWriter& out = r.out;
    out.Int(hr);
    IgnoreFailure(out.Value(result), "Carries said yes above");
    out.Excep(info).UInt(argErr).UInt(quint32(byRef.size()));
    for (quint32 index : byRef) {
        out.UInt(index);
        IgnoreFailure(out.Value(slots[index]), "Carries said yes above");
    }
    return out.Take();
}

QByteArray OnEnumNext(ObjectRequest& r) {
    const auto strings = As<com::IEnumString>(r.target);
    if (!strings) {
        return Code(com::E_NOINTERFACE);
    }
    const quint32 count = r.in.UInt();
    if (!r.in.Ok() || count > kMaxEnumChunk) {
        return Code(RPC_E_INVALID_DATA);
    }
    std::vector<char16_t*> got(count, nullptr);
    std::uint32_t fetched = 0;
    // A request for no strings is answered here without asking the enumerator.
    const com::HRESULT hr = count == 0 ? com::S_OK : strings->Next(count, got.data(), &fetched);
    // Keeps the loop inside got if the enumerator claims too much: asked for 3 and told 5, it
    // sends 3. S_FALSE, the usual answer when fewer strings were left, counts as success, so those
    // strings are still sent.
    fetched = com::SUCCEEDED(hr) ? std::min<std::uint32_t>(fetched, count) : 0;
    r.out.Int(hr).UInt(fetched);
    for (std::uint32_t i = 0; i < fetched; ++i) {
        r.out.Text(got[i] ? std::u16string(got[i]) : std::u16string());
        // Strings from Next belong to its caller and come from the COM task allocator, so each is
        // freed once its text is in the reply. A null entry is sent as empty text.
        com::CoTaskMemFree(got[i]);
    }
    return r.out.Take();
}

QByteArray OnEnumSkip(ObjectRequest& r) {
    const auto strings = As<com::IEnumString>(r.target);
    if (!strings) {
        return Code(com::E_NOINTERFACE);
    }
    const quint32 count = r.in.UInt();
    return r.in.Ok() ? Code(strings->Skip(count)) : Code(RPC_E_INVALID_DATA);
}

QByteArray OnEnumReset(ObjectRequest& r) {
    const auto strings = As<com::IEnumString>(r.target);
    return strings ? Code(strings->Reset()) : Code(com::E_NOINTERFACE);
}

QByteArray OnEnumClone(ObjectRequest& r) {
    const auto strings = As<com::IEnumString>(r.target);
    if (!strings) {
        return Code(com::E_NOINTERFACE);
    }
    com::ComPtr<com::IEnumString> clone;
    const com::HRESULT hr = strings->Clone(&clone);
    r.out.Int(hr).Object(com::SUCCEEDED(hr) ? clone.Get() : nullptr);
    return r.out.Take();
}

QByteArray OnFindConnectionPoint(ObjectRequest& r) {
    const com::GUID iid = r.in.Guid();
    const auto container = As<com::IConnectionPointContainer>(r.target);
    // Malformed data is reported ahead of a missing interface, so E_NOINTERFACE is answered only
    // to a request that could be read.
    if (!r.in.Ok() || !container) {
        return Code(r.in.Ok() ? com::E_NOINTERFACE : RPC_E_INVALID_DATA);
    }
    com::ComPtr<com::IConnectionPoint> point;
    const com::HRESULT hr = container->FindConnectionPoint(iid, &point);
    r.out.Int(hr).Object(com::SUCCEEDED(hr) ? point.Get() : nullptr);
    return r.out.Take();
}

QByteArray OnGetConnectionInterface(ObjectRequest& r) {
    const auto point = As<com::IConnectionPoint>(r.target);
    if (!point) {
        return Code(com::E_NOINTERFACE);
    }
    com::GUID iid{};
    const com::HRESULT hr = point->GetConnectionInterface(&iid);
    // The iid is written after a failure too, as zeros unless the point changed it.
    r.out.Int(hr).Guid(iid);
    return r.out.Take();
}

QByteArray OnGetConnectionPointContainer(ObjectRequest& r) {
    const auto point = As<com::IConnectionPoint>(r.target);
    if (!point) {
        return Code(com::E_NOINTERFACE);
    }
    com::ComPtr<com::IConnectionPointContainer> container;
    const com::HRESULT hr = point->GetConnectionPointContainer(&container);
    r.out.Int(hr).Object(com::SUCCEEDED(hr) ? container.Get() : nullptr);
    return r.out.Take();
}

QByteArray OnAdvise(ObjectRequest& r) {
    const auto point = As<com::IConnectionPoint>(r.target);
    if (!point) {
        return Code(com::E_NOINTERFACE);
    }
    const com::ComPtr<com::IUnknown> sink = r.in.Object();
    // A readable request without a sink gets E_POINTER, an unreadable one RPC_E_INVALID_DATA.
    if (!r.in.Ok() || !sink) {
        return Code(r.in.Ok() ? com::E_POINTER : RPC_E_INVALID_DATA);
    }
    // The sink answers the point's event interface with its IDispatch.
    std::pair<QString, quint64> sinkKey;
    com::GUID events{};
    void* proxy = nullptr;
    // On S_OK the pointer is the RemoteObject itself, with a reference that the Release below
    // gives back; sink keeps the proxy alive after that. A sink that is no proxy leaves sinkKey
    // empty, which SinkDisconnected ignores.
    if (sink->QueryInterface(RemoteObject::kProxyIid, &proxy) == com::S_OK && proxy) {
        auto* remote = static_cast<RemoteObject*>(proxy);
        // Has to happen before Advise, during which a connection point usually asks the sink for
        // its event interface. If the point cannot name that interface, Advise is tried all the
        // same.
        if (com::SUCCEEDED(point->GetConnectionInterface(&events))) {
            remote->AllowDispatchInterface(events);
        }
        sinkKey = {remote->Ref().owner, remote->Ref().id};
        remote->Release();
    }
    std::uint32_t cookie = 0;
    const com::HRESULT hr = point->Advise(sink.Get(), &cookie);
    if (com::SUCCEEDED(hr)) {
        // Recorded only after success, when the cookie means something. The record lets Unadvise
        // check who made the connection, and lets the transport end it when the client leaves or
        // its sink is dropped.
        r.transport.Table().AddAdvised({r.caller, point, cookie, sinkKey});
    }
    r.out.Int(hr).UInt(cookie);
    return r.out.Take();
}

QByteArray OnUnadvise(ObjectRequest& r) {
    const auto point = As<com::IConnectionPoint>(r.target);
    if (!point) {
        return Code(com::E_NOINTERFACE);
    }
    const std::uint32_t cookie = r.in.UInt();
    if (!r.in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    // A client ends only the connections it made.
    const std::optional<Advised> advised = r.transport.Table().TakeAdvised(r.caller, point, cookie);
    // A cookie with no record for this client and point is refused without asking the point.
    if (!advised) {
        return Code(com::CONNECT_E_NOCONNECTION);
    }
    const com::HRESULT hr = point->Unadvise(cookie);
    // No event reaches the sink after the answer to its Unadvise.
    r.transport.SinkDisconnected(advised->sink);
    return Code(hr);
}

QByteArray OnFactoryCreateInstance(ObjectRequest& r) {
    const auto factory = As<com::IClassFactory>(r.target);
    if (!factory) {
        return Code(com::E_NOINTERFACE);
    }
    const com::GUID iid = r.in.Guid();
    if (!r.in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    void* made = nullptr;
    // The request has no field for an outer object, so outer is null and nothing can be aggregated
    // across the bus.
    const com::HRESULT hr = factory->CreateInstance(nullptr, iid, &made);
    return WithObject(r.out, hr, made);
}

QByteArray OnLockServer(ObjectRequest& r) {
    const auto factory = As<com::IClassFactory>(r.target);
    if (!factory) {
        return Code(com::E_NOINTERFACE);
    }
    const bool lockIt = r.in.Bool();
    if (!r.in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    if (lockIt) {
        const com::HRESULT hr = factory->LockServer(true);
        if (com::SUCCEEDED(hr)) {
            // One record for each lock that succeeded. When the client leaves without unlocking,
            // Transport::Release uses them to unlock the factory.
            r.transport.Table().AddLock({r.caller, factory});
        }
        // Comes after the record is added, so a handler that looks at the table finds the new lock
        // there.
        r.transport.ReferencesChanged();
        return Code(hr);
    }
    // An unlock counts only against a lock the same client took.
    if (!r.transport.Table().TakeLock(r.caller, factory)) {
        // Answered as success although the factory is not told, so a surplus unlock has no effect
        // on the locks of other clients.
        return Code(com::S_OK);
    }
    const com::HRESULT hr = factory->LockServer(false);
    r.transport.ReferencesChanged();
    return Code(hr);
}

using ObjectHandler = QByteArray (*)(ObjectRequest&);

struct Operation {
    const char* name;
    ObjectHandler handler;
};

// A new operation needs a handler and a row here. Release, CreateInstance and GetClassObject have
// no row because they are dealt with before a target is looked up.
constexpr Operation kObjectOperations[] = {
    {"QueryInterface", OnQueryInterface},
    {"GetIDsOfNames", OnGetIDsOfNames},
    {"Invoke", OnInvoke},
    {"EnumNext", OnEnumNext},
    {"EnumSkip", OnEnumSkip},
    {"EnumReset", OnEnumReset},
    {"EnumClone", OnEnumClone},
    {"FindConnectionPoint", OnFindConnectionPoint},
    {"GetConnectionInterface", OnGetConnectionInterface},
    {"GetConnectionPointContainer", OnGetConnectionPointContainer},
    {"Advise", OnAdvise},
    {"Unadvise", OnUnadvise},
    {"FactoryCreateInstance", OnFactoryCreateInstance},
    {"LockServer", OnLockServer},
};

// CreateInstance and GetClassObject: requests on a published class, not on an object.
QByteArray OnCreate(Transport& transport, const QString& caller, const QByteArray& payload,
                    bool classObject) {
    // Read without a codec, since the request holds two GUIDs and no object. The reply may hold
    // one, so a codec for the caller is made further down.
    WireReader in(payload);
    const com::GUID clsid = in.Guid();
    const com::GUID iid = in.Guid();
    if (!in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    // A class registered in this process but not published is refused with the same code as an
    // unknown one.
    if (!transport.IsPublished(clsid)) {
        return Code(com::CLASS_E_CLASSNOTAVAILABLE);
    }
    com::ComPtr<com::IUnknown> registered;
    for (const com::RegisteredClassObject& entry : com::RegisteredClassObjects()) {
        // The first entry that fits wins. An entry of the same class without CLSCTX_LOCAL_SERVER
        // is passed over.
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
        // GetClassObject hands out the class object itself under iid; CreateInstance has its
        // factory make a new object instead.
        hr = registered->QueryInterface(iid, &made);
    } else if (com::ComPtr<com::IClassFactory> factory = registered.As<com::IClassFactory>()) {
        hr = factory->CreateInstance(nullptr, iid, &made);
    } else {
        hr = com::E_NOINTERFACE;
    }
    // Must outlive out, which is given its address.
    const ObjectCodec codec = transport.CodecFor(caller);
    WireWriter out(&codec);
    return WithObject(out, hr, made);
}

}  // namespace

// Every path returns a payload, so a refusal travels as an ordinary reply whose HRESULT is the
// failure.
QByteArray HandleOperation(Transport& transport, const QString& caller, const QString& method,
                           const QByteArray& payload) {
    if (method == QLatin1String("CreateInstance")) {
        return OnCreate(transport, caller, payload, false);
    }
    if (method == QLatin1String("GetClassObject")) {
        return OnCreate(transport, caller, payload, true);
    }
    const ObjectCodec codec = transport.CodecFor(caller);
    WireReader in(payload, &codec);
    const quint64 id = in.Id();
    if (!in.Ok()) {
        return Code(RPC_E_INVALID_DATA);
    }
    // Calls reach only objects that were handed to the caller and that it still holds.
    com::ComPtr<com::IUnknown> target = transport.Target(caller, id);
    // Tested before the operation is looked up, so an unknown method on an id the caller does not
    // hold answers RPC_E_DISCONNECTED, not E_NOTIMPL.
    if (!target) {
        return Code(RPC_E_DISCONNECTED);
    }
    // An exact match of the bus member with a name in the table, case included.
    const auto operation =
        std::find_if(std::begin(kObjectOperations), std::end(kObjectOperations),
                     [&method](const Operation& op) { return method == QLatin1String(op.name); });
    if (operation == std::end(kObjectOperations)) {
        return Code(com::E_NOTIMPL);
    }
    WireWriter out(&codec);
    ObjectRequest request{transport, caller, in, out, std::move(target)};
    return operation->handler(request);
}

}  // namespace kavo::combus
