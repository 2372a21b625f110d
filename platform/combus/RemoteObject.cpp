/*
 * Carries COM calls made on a proxy to the process that owns the object. A method writes the
 * object's id and its arguments, Request sends them through the transport, and a WireReader takes
 * an HRESULT and then the results from the reply. Simple serves calls that answer with just a
 * code, ObjectResult those that hand out an object. What QueryInterface offers depends on the
 * capabilities, the interface registry and, where these do not settle it, a question to the owner.
 * mutex_ guards what has been learned so far and is not held during a bus call.
 */
#include "platform/combus/RemoteObject.h"

#include <algorithm>

#include "platform/combus/Transport.h"

namespace kavo::combus {

namespace {

// Enumerator strings asked for in one bus call at most.
constexpr std::uint32_t kEnumChunk = 1024;

// Process-wide. An interface in factories gets a typed proxy; one in dispatchOnly is answered with
// the remote proxy's own IDispatch pointer.
struct InterfaceRegistry {
    std::mutex mutex;
    std::map<com::GUID, InterfaceProxyFactory> factories;
    std::set<com::GUID> dispatchOnly;
};

InterfaceRegistry& Interfaces() {
    // Built at first use, so registrations made during static initialization of other source files
    // find it ready.
    static InterfaceRegistry registry;
    return registry;
}

InterfaceProxyFactory FactoryFor(const com::GUID& iid) {
    InterfaceRegistry& r = Interfaces();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(iid);
    // Returns a copy, so the factory runs after the lock is released. An empty function means that
    // none is registered.
    return it == r.factories.end() ? InterfaceProxyFactory{} : it->second;
}

bool IsDispatchOnly(const com::GUID& iid) {
    InterfaceRegistry& r = Interfaces();
    std::lock_guard lock(r.mutex);
    return r.dispatchOnly.count(iid) != 0;
}

// Folds A to Z only, so "IsChecking" and "ISCHECKING" share one cache entry. Other letters keep
// their case, which at worst costs another request.
std::u16string FoldName(const std::u16string& name) {
    std::u16string folded = name;
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return folded;
}

// The reply's HRESULT; RPC_E_INVALID_DATA when the reply cannot be read.
com::HRESULT ReplyCode(WireReader& reader) {
    // Takes the first field of the reply, so it must run before the other fields are read.
    const com::HRESULT hr = reader.Int();
    return reader.Ok() ? hr : RPC_E_INVALID_DATA;
}

}  // namespace

void RegisterInterfaceProxy(const com::GUID& iid, InterfaceProxyFactory factory) {
    InterfaceRegistry& r = Interfaces();
    std::lock_guard lock(r.mutex);
    // A later registration for the same interface replaces the earlier one.
    r.factories[iid] = std::move(factory);
}

void RegisterDispatchInterface(const com::GUID& iid) {
    InterfaceRegistry& r = Interfaces();
    std::lock_guard lock(r.mutex);
    r.dispatchOnly.insert(iid);
}

// Also true for a typed proxy built on DispatchProxy, which passes interfaces it does not know on
// to its remote proxy.
bool IsRemoteObject(com::IUnknown* object) {
    if (!object) {
        return false;
    }
    void* proxy = nullptr;
    if (object->QueryInterface(RemoteObject::kProxyIid, &proxy) != com::S_OK || !proxy) {
        return false;
    }
    // Gives back the reference that the successful query took.
    static_cast<RemoteObject*>(proxy)->Release();
    return true;
}

RemoteObject::RemoteObject(Transport& transport, ObjRef ref)
    : transport_(transport), ref_(std::move(ref)) {}

com::HRESULT RemoteObject::QueryInterface(const com::GUID& iid, void** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    // Answered whatever the object's capabilities are, since it asks about the proxy and not about
    // the remote object.
    if (iid == kProxyIid) {
        *out = this;  // read back as a RemoteObject only
    } else if (iid == com::IUnknown::iid) {
        *out = Identity();
    } else if (iid == com::IDispatch::iid && Can(kCanDispatch)) {
        *out = static_cast<com::IDispatch*>(this);
    } else if (iid == com::IEnumString::iid && Can(kCanEnumString)) {
        *out = static_cast<com::IEnumString*>(this);
    } else if (iid == com::IConnectionPointContainer::iid && Can(kCanConnectionPointContainer)) {
        *out = static_cast<com::IConnectionPointContainer*>(this);
    } else if (iid == com::IConnectionPoint::iid && Can(kCanConnectionPoint)) {
        *out = static_cast<com::IConnectionPoint*>(this);
    } else if (iid == com::IClassFactory::iid && Can(kCanClassFactory)) {
        *out = static_cast<com::IClassFactory*>(this);
    } else if (iid == com::IEventTarget::iid && Can(kCanDispatch)) {
        *out = static_cast<com::IEventTarget*>(this);
    } else if (Can(kCanDispatch)) {
        bool allowed = false;
        {
            // The scope ends the lock before RemoteAnswers, which takes mutex_ itself and may wait
            // for the bus.
            std::lock_guard lock(mutex_);
            allowed = dispatchIids_.count(iid) != 0;
        }
        // An interface allowed for this object is accepted without asking; one registered for
        // dispatch needs the owner's yes.
        if (allowed || (IsDispatchOnly(iid) && RemoteAnswers(iid))) {
            *out = static_cast<com::IDispatch*>(this);
        } else if (InterfaceProxyFactory factory = FactoryFor(iid)) {
            // The owner is asked before a typed proxy is built, so an interface the object lacks
            // is refused here and not at the first call.
            if (!RemoteAnswers(iid)) {
                return com::E_NOINTERFACE;
            }
            com::IUnknown* typed = factory(com::ComPtr<com::IDispatch>(this));
            if (!typed) {
                return com::E_OUTOFMEMORY;
            }
            *out = typed;  // the factory's reference
            // Returns ahead of the AddRef below, which counts references on this object; the typed
            // proxy has a count of its own.
            return com::S_OK;
        }
    }
    if (!*out) {
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

com::ULONG RemoteObject::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

com::ULONG RemoteObject::Release() {
    return transport_.ReleaseProxy(this);
}

void RemoteObject::AllowDispatchInterface(const com::GUID& iid) {
    std::lock_guard lock(mutex_);
    dispatchIids_.insert(iid);
}

// Records an answer learned elsewhere, which spares RemoteAnswers its request.
void RemoteObject::KnownAnswer(const com::GUID& iid, bool answers) {
    std::lock_guard lock(mutex_);
    answers_[iid] = answers;
}

ObjectCodec RemoteObject::Codec() {
    return transport_.CodecFor(ref_.owner);
}

com::HRESULT RemoteObject::Request(const char* method, const QByteArray& payload,
                                   QByteArray* reply) {
    // Once the flag is set, calls fail at once without touching the bus. The code returned here
    // tells whether the request got through; the remote method's own code is inside the reply.
    if (disconnected.load()) {
        return RPC_E_DISCONNECTED;
    }
    return transport_.Call(ref_.owner, method, payload, reply);
}

com::HRESULT RemoteObject::Simple(const char* method, const QByteArray& payload) {
    QByteArray reply;
    if (const com::HRESULT hr = Request(method, payload, &reply); com::FAILED(hr)) {
        return hr;
    }
    WireReader in(reply);
    return ReplyCode(in);
}

bool RemoteObject::RemoteAnswers(const com::GUID& iid) {
    {
        std::lock_guard lock(mutex_);
        // The lock is dropped between this lookup and the request, so two threads may both ask the
        // same question; each then stores its answer.
        if (auto it = answers_.find(iid); it != answers_.end()) {
            return it->second;
        }
    }
    const com::HRESULT hr = Simple("QueryInterface", WireWriter().Id(ref_.id).Guid(iid).Take());
    if (hr == RPC_E_DISCONNECTED || hr == RPC_E_CALL_FAILED) {
        return false;  // not remembered: the answer is unknown
    }
    KnownAnswer(iid, hr == com::S_OK);
    // Only S_OK counts as a yes; another success code is taken as a no.
    return hr == com::S_OK;
}

// Fetches an object from the owner and returns it as iid. A null out is refused here, which is why
// callers such as Clone pass theirs on unchecked.
com::HRESULT RemoteObject::ObjectResult(const char* method, const QByteArray& payload,
                                        const com::GUID& iid, void** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    QByteArray reply;
    if (const com::HRESULT hr = Request(method, payload, &reply); com::FAILED(hr)) {
        return hr;
    }
    const ObjectCodec codec = Codec();
    WireReader in(reply, &codec);
    const com::HRESULT hr = ReplyCode(in);
    if (com::FAILED(hr)) {
        return hr;
    }
    com::ComPtr<com::IUnknown> object = in.Object();
    if (!in.Ok()) {
        return RPC_E_INVALID_DATA;
    }
    // A success code without an object becomes an error, so a caller never sees success with a
    // null pointer from this step.
    if (!object) {
        return com::E_POINTER;
    }
    // The owner has checked that the object answers iid before handing it out.
    void* proxy = nullptr;
    // Noting the owner's check on the new proxy saves the query below a round trip. An object that
    // is not a proxy refuses kProxyIid and skips this.
    if (object->QueryInterface(kProxyIid, &proxy) == com::S_OK && proxy) {
        static_cast<RemoteObject*>(proxy)->KnownAnswer(iid, true);
        static_cast<RemoteObject*>(proxy)->Release();
    }
    return object->QueryInterface(iid, out);
}

// Answered locally with zero, in line with GetTypeInfo, which has nothing to give.
com::HRESULT RemoteObject::GetTypeInfoCount(std::uint32_t* count) {
    if (!count) {
        return com::E_POINTER;
    }
    *count = 0;
    return com::S_OK;
}

com::HRESULT RemoteObject::GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown** typeInfo) {
    if (typeInfo) {
        *typeInfo = nullptr;
    }
    return com::E_NOTIMPL;
}

com::HRESULT RemoteObject::GetIDsOfNames(const std::u16string* names, std::uint32_t count,
                                         com::LCID lcid, com::DISPID* ids) {
    if (!names || !ids || count == 0) {
        return com::E_POINTER;
    }
    // A member's identifier never changes: single names are asked once.
    if (count == 1) {
        std::lock_guard lock(mutex_);
        if (auto it = names_.find(FoldName(names[0])); it != names_.end()) {
            ids[0] = it->second;
            return com::S_OK;
        }
    }
    WireWriter out;
    out.Id(ref_.id).UInt(lcid).UInt(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out.Text(names[i]);
    }
    QByteArray reply;
    if (const com::HRESULT hr = Request("GetIDsOfNames", out.Take(), &reply); com::FAILED(hr)) {
        return hr;
    }
    WireReader in(reply);
    const com::HRESULT hr = ReplyCode(in);
    // Other failure codes carry on: the reply still holds one identifier per name, and the caller
    // gets them with the code to see which names were found.
    if (hr == RPC_E_INVALID_DATA) {
        return hr;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] = in.Int();
    }
    if (!in.Ok()) {
        return RPC_E_INVALID_DATA;
    }
    // Only a found name is remembered; an unknown one is asked for again next time.
    if (hr == com::S_OK && count == 1) {
        std::lock_guard lock(mutex_);
        names_[FoldName(names[0])] = ids[0];
    }
    return hr;
}

com::HRESULT RemoteObject::Invoke(com::DISPID dispid, com::LCID lcid, std::uint16_t flags,
                                  const com::DispParams& params, com::Variant* result,
                                  com::ExcepInfo* excepInfo, std::uint32_t* argErr) {
    const ObjectCodec codec = Codec();
    const QByteArray request =
        InvokeRequest(codec, ref_.id, dispid, lcid, flags, params, result != nullptr);
    // InvokeRequest returns nothing when an argument cannot be encoded, so the call fails before
    // anything is sent.
    if (request.isEmpty()) {
        return com::DISP_E_BADVARTYPE;
    }
    QByteArray reply;
    if (const com::HRESULT hr = Request("Invoke", request, &reply); com::FAILED(hr)) {
        return hr;
    }
    WireReader in(reply, &codec);
    const com::HRESULT hr = ReplyCode(in);
    // These fields are read in the order the owner wrote them, whatever hr says, and one check
    // afterwards covers them all.
    com::Variant value = in.Value();
    com::ExcepInfo info = in.Excep();
    const quint32 failedArg = in.UInt();
    const quint32 written = in.UInt();
    if (!in.Ok()) {
        return RPC_E_INVALID_DATA;
    }
    // By-reference arguments come back with the values the callee left in them.
    for (quint32 i = 0; i < written; ++i) {
        const quint32 index = in.UInt();
        com::Variant back = in.Value();
        // The index comes from the other process. With two arguments an index of 2 is refused, and
        // so is one naming an argument that was not passed by reference. Values already copied
        // back stay, while result and excepInfo are left untouched.
        if (!in.Ok() || index >= params.args.size() || !params.args[index].RefValue()) {
            return RPC_E_INVALID_DATA;
        }
        *params.args[index].RefValue() = std::move(back);
    }
    if (result) {
        *result = std::move(value);
    }
    if (excepInfo && hr == com::DISP_E_EXCEPTION) {
        *excepInfo = std::move(info);
    }
    // The argument index has a meaning for these two codes only; otherwise the caller's variable
    // keeps its value.
    if (argErr && (hr == com::DISP_E_TYPEMISMATCH || hr == com::DISP_E_PARAMNOTFOUND)) {
        *argErr = failedArg;
    }
    return hr;
}

QByteArray RemoteObject::InvokeRequest(const ObjectCodec& codec, quint64 id, com::DISPID dispid,
                                       com::LCID lcid, std::uint16_t flags,
                                       const com::DispParams& params, bool wantResult) {
    WireWriter out(&codec);
    out.Id(id).Int(dispid).UInt(lcid).UInt(flags).UInt(quint32(params.args.size()));
    for (const com::Variant& arg : params.args) {
        // One argument that cannot be encoded voids the whole request. Empty is a clear sign of
        // that, as a finished request holds at least the id.
        if (com::FAILED(out.Value(arg, true))) {
            return {};
        }
    }
    out.UInt(quint32(params.namedArgs.size()));
    for (com::DISPID named : params.namedArgs) {
        out.Int(named);
    }
    out.Bool(wantResult);
    return out.Take();
}

com::HRESULT RemoteObject::PostEvent(com::DISPID dispid, com::LCID lcid,
                                     const com::DispParams& params) {
    return transport_.PostEvent(this, {dispid, lcid, params});
}

com::HRESULT RemoteObject::Next(std::uint32_t count, char16_t** strings, std::uint32_t* fetched) {
    if (fetched) {
        *fetched = 0;
    }
    // Without fetched the caller could not learn of a short result, so leaving it out is allowed
    // only when asking for one string.
    if (!strings || (!fetched && count != 1)) {
        return com::E_POINTER;
    }
    std::uint32_t got = 0;
    com::HRESULT hr = com::S_OK;
    while (got < count) {
        // Asking for 2500 strings takes requests of 1024, 1024 and 452.
        const std::uint32_t ask = std::min(count - got, kEnumChunk);
        QByteArray reply;
        hr = Request("EnumNext", WireWriter().Id(ref_.id).UInt(ask).Take(), &reply);
        WireReader in(reply);
        if (com::SUCCEEDED(hr)) {
            hr = ReplyCode(in);
        }
        quint32 n = com::SUCCEEDED(hr) ? in.UInt() : 0;
        // More strings than asked for could run past the end of the caller's array, so such a
        // reply is refused whole.
        if (n > ask) {
            hr = RPC_E_INVALID_DATA;
            n = 0;
        }
        for (quint32 i = 0; i < n; ++i) {
            const std::u16string text = in.Text();
            if (!in.Ok()) {
                hr = RPC_E_INVALID_DATA;
                break;
            }
            // Each string is a separate task allocation that the caller frees after success.
            strings[got++] = com::CoTaskMemDup(text);
        }
        if (com::FAILED(hr)) {
            // Frees the strings of earlier chunks as well: if the third request of 2500 fails,
            // 2048 are released and the caller gets none, with fetched still 0.
            for (std::uint32_t i = 0; i < got; ++i) {
                com::CoTaskMemFree(strings[i]);
                strings[i] = nullptr;
            }
            return hr;
        }
        // A short chunk means the enumerator has run out, so no further request is made. Asking
        // for 10 with 4 left ends here and answers S_FALSE.
        if (n < ask) {
            break;
        }
    }
    if (fetched) {
        *fetched = got;
    }
    return got == count ? com::S_OK : com::S_FALSE;
}

com::HRESULT RemoteObject::Skip(std::uint32_t count) {
    return Simple("EnumSkip", WireWriter().Id(ref_.id).UInt(count).Take());
}

com::HRESULT RemoteObject::Reset() {
    return Simple("EnumReset", WireWriter().Id(ref_.id).Take());
}

com::HRESULT RemoteObject::Clone(com::IEnumString** out) {
    return ObjectResult("EnumClone", WireWriter().Id(ref_.id).Take(), com::IEnumString::iid,
                        reinterpret_cast<void**>(out));
}

com::HRESULT RemoteObject::FindConnectionPoint(const com::GUID& iid,
                                               com::IConnectionPoint** point) {
    return ObjectResult("FindConnectionPoint", WireWriter().Id(ref_.id).Guid(iid).Take(),
                        com::IConnectionPoint::iid, reinterpret_cast<void**>(point));
}

com::HRESULT RemoteObject::GetConnectionInterface(com::GUID* iid) {
    if (!iid) {
        return com::E_POINTER;
    }
    QByteArray reply;
    if (const com::HRESULT hr =
            Request("GetConnectionInterface", WireWriter().Id(ref_.id).Take(), &reply);
        com::FAILED(hr)) {
        return hr;
    }
    WireReader in(reply);
    const com::HRESULT hr = ReplyCode(in);
    // Read even when hr is a failure, so the reply must carry an interface identifier in either
    // case.
    const com::GUID answer = in.Guid();
    if (!in.Ok()) {
        return RPC_E_INVALID_DATA;
    }
    *iid = answer;
    return hr;
}

com::HRESULT RemoteObject::GetConnectionPointContainer(com::IConnectionPointContainer** container) {
    return ObjectResult("GetConnectionPointContainer", WireWriter().Id(ref_.id).Take(),
                        com::IConnectionPointContainer::iid, reinterpret_cast<void**>(container));
}

com::HRESULT RemoteObject::Advise(com::IUnknown* sink, std::uint32_t* cookie) {
    if (!cookie) {
        return com::E_POINTER;
    }
    *cookie = 0;
    if (!sink) {
        return com::E_POINTER;
    }
    const ObjectCodec codec = Codec();
    WireWriter out(&codec);
    // The sink travels as an object reference, which is why this writer needs the codec while the
    // reply, a code and a number, does not.
    out.Id(ref_.id).Object(sink);
    QByteArray reply;
    if (const com::HRESULT hr = Request("Advise", out.Take(), &reply); com::FAILED(hr)) {
        return hr;
    }
    WireReader in(reply);
    const com::HRESULT hr = ReplyCode(in);
    const quint32 answer = in.UInt();
    if (!in.Ok()) {
        return RPC_E_INVALID_DATA;
    }
    *cookie = answer;
    return hr;
}

com::HRESULT RemoteObject::Unadvise(std::uint32_t cookie) {
    // The cookie is the number the owner returned from Advise and goes back unchanged; it means
    // nothing in this process.
    return Simple("Unadvise", WireWriter().Id(ref_.id).UInt(cookie).Take());
}

com::HRESULT RemoteObject::CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    // Aggregation is refused locally, before a request is sent.
    if (outer) {
        return com::CLASS_E_NOAGGREGATION;
    }
    // iid is used twice: the owner creates the instance for it, and ObjectResult queries the
    // received object for it.
    return ObjectResult("FactoryCreateInstance", WireWriter().Id(ref_.id).Guid(iid).Take(), iid,
                        out);
}

com::HRESULT RemoteObject::LockServer(bool lock) {
    return Simple("LockServer", WireWriter().Id(ref_.id).Bool(lock).Take());
}

}  // namespace kavo::combus
