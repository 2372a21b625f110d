/*
 * Lets script in a QJSEngine use COM dispatch objects and lets those objects call script functions
 * back. Wrap puts a DispatchHandle behind a script Proxy whose traps call the handle, which
 * resolves names with Find and ends in IDispatch::Invoke. ToScript and FromScript convert the
 * values that cross in either direction. A script function handed out becomes a
 * ScriptFunctionDispatch, which refers to its function by an index in the bridge. Script values
 * may be touched only on the engine's thread, and a shared flag tells the function objects when
 * the bridge is gone.
 */
#include "platform/script/DispatchBridge.h"

#include <QDateTime>
#include <QJSEngine>
#include <QThread>
#include <cmath>
#include <limits>

#include "platform/com/ComObject.h"
#include "platform/com/MemberKinds.h"
#include "platform/com/SafeArray.h"

namespace kavo::script {
namespace {

using com::Bstr;
using com::FAILED;
using com::HRESULT;
using com::S_OK;

// Helpers that live in the engine: the Proxy of a dispatch object, the function of a method,
// and the global members (a Proxy put in front of the global object's prototype, so only names
// the script and the language do not define reach it).
constexpr const char* kHelpers = R"((function () {
    return {
        wrap: function (h) {
            return new Proxy(function () {}, {
                get: function (t, k) {
                    if (k === '__kavoHandle') return h;
                    if (typeof k !== 'string') return undefined;
                    return h.member(k);
                },
                set: function (t, k, v) {
                    if (typeof k === 'string') h.put(k, v);
                    return true;
                },
                has: function (t, k) { return typeof k === 'string' && h.has(k); },
                apply: function (t, self, args) { return h.callDefault(args); }
            });
        },
        method: function (h, name) {
            return function () { return h.call(name, Array.prototype.slice.call(arguments)); };
        },
        globals: function (global, h) {
            var target = Object.create(Object.getPrototypeOf(global));
            Object.setPrototypeOf(global, new Proxy(target, {
                has: function (t, k) { return (typeof k === 'string' && h.has(k)) || Reflect.has(t, k); },
                get: function (t, k, r) {
                    if (typeof k === 'string' && h.has(k)) return h.member(k);
                    return Reflect.get(t, k, r);
                },
                set: function (t, k, v, r) {
                    if (typeof k === 'string' && h.has(k)) return h.put(k, v), true;
                    return Reflect.set(t, k, v, r);
                }
            }));
        }
    };
}))";

std::u16string ToU16(const QString& s) {
    // Passing the length keeps zero characters inside the text, which a conversion up to the first
    // terminator would cut off.
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

QString FromU16(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// A script function (or object) as a dispatch object: its default member calls it. Only the
// engine's own thread may call it; the function itself stays with the bridge.
class ScriptFunctionDispatch final : public com::ComObject<com::IDispatch> {
  public:
    // The flag is shared instead of being reached through `bridge_`, because a COM object may hold
    // this one after the bridge is destroyed. The thread that creates the object is taken as the
    // engine's thread.
    ScriptFunctionDispatch(DispatchBridge* bridge, std::size_t index)
        : bridge_(bridge),
          index_(index),
          alive_(bridge->Alive()),
          thread_(QThread::currentThread()) {}

    // There is no type information and there are no named members; a caller reaches the function
    // through DISPID_VALUE alone.
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID,
                          com::DISPID* ids) override {
        if (ids) {
            ids[0] = com::DISPID_UNKNOWN;
        }
        return com::DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t, const com::DispParams& params,
                   com::Variant* result, com::ExcepInfo* info, std::uint32_t*) override {
        // This test has to stay first: once the flag is false, `bridge_` points to a destroyed
        // object. A missing bridge and a foreign thread get the same answer.
        if (!alive_->load() || QThread::currentThread() != thread_) {
            return RPC_E_WRONG_THREAD;
        }
        if (id != com::DISPID_VALUE) {
            return com::DISP_E_MEMBERNOTFOUND;
        }
        QJSValue function = bridge_->Function(index_);
        // FromScript hands out plain objects and arrays through this class as well, and those have
        // nothing to call.
        if (!function.isCallable()) {
            return com::DISP_E_MEMBERNOTFOUND;
        }
        QJSValueList args;
        // DispParams holds the arguments last first, as COM does, so the reverse walk restores the
        // call order: f(1, 2) arrives as {2, 1}.
        for (auto it = params.args.rbegin(); it != params.args.rend(); ++it) {
            args << bridge_->ToScript(it->Deref());
        }
        const QJSValue value = function.call(args);
        // An exception can come back as the call's result or stay pending in the engine, so both
        // are checked. catchError also clears the pending one, which would otherwise surface in
        // later script. A function that merely returns an Error object counts as failed too.
        if (value.isError() || bridge_->Engine()->hasError()) {
            const QJSValue error =
                bridge_->Engine()->hasError() ? bridge_->Engine()->catchError() : value;
            if (info) {
                *info = com::ExcepInfo{};
                info->scode = com::E_FAIL;
                info->description = Bstr(ToU16(error.toString()));
            }
            return com::DISP_E_EXCEPTION;
        }
        if (result) {
            *result = bridge_->FromScript(value);
        }
        return S_OK;
    }

  private:
    ~ScriptFunctionDispatch() override {
        // Released on the engine's thread, the function goes at once; elsewhere with the bridge.
        if (alive_->load() && QThread::currentThread() == thread_) {
            bridge_->ReleaseFunction(index_);
        }
    }
    DispatchBridge* bridge_;
    std::size_t index_;
    std::shared_ptr<std::atomic<bool>> alive_;
    QThread* thread_;
};

QJSValueList ArgumentList(const QJSValue& args) {
    QJSValueList list;
    const int n = args.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) {
        list << args.property(static_cast<quint32>(i));
    }
    return list;
}

}  // namespace

DispatchHandle::DispatchHandle(DispatchBridge* bridge, com::ComPtr<com::IDispatch> object)
    : bridge_(bridge), object_(std::move(object)) {
    // The member-kinds interface is optional. Without it `kinds_` stays null, members get kinds 0
    // and member() has to probe. `object_` must not be null here, which Wrap and AddGlobalMembers
    // check beforehand.
    if (object_->QueryInterface(com::IDispatchMemberKinds::iid,
                                kinds_.ReleaseAndGetVoidAddress()) != S_OK) {
        kinds_ = nullptr;
    }
}

DispatchHandle::~DispatchHandle() = default;

std::optional<DispatchHandle::Member> DispatchHandle::Find(const QString& name) {
    // The global Proxy asks has() and then member() for a single read, and the cache spares the
    // second GetIDsOfNames. Only names that were found are stored, so an unknown name is asked for
    // again each time and a member the object gains later is seen.
    for (const auto& [known, member] : cache_) {
        if (known == name) {
            return member;
        }
    }
    const std::u16string wide = ToU16(name);
    com::DISPID id = com::DISPID_UNKNOWN;
    if (object_->GetIDsOfNames(&wide, 1, com::LOCALE_USER_DEFAULT, &id) != S_OK) {
        return std::nullopt;
    }
    Member member{id, 0};
    if (kinds_) {
        if (kinds_->GetMemberKinds(id, &member.kinds) != S_OK) {
            // Zero stands for "no information" and sends member() to its trial property get.
            member.kinds = 0;
        }
    }
    cache_.emplace_back(name, member);
    return member;
}

// The kHelpers script calls has, member, put, call and callDefault by name, so a rename or a
// changed argument order has to be made there as well.
bool DispatchHandle::has(const QString& name) {
    return Find(name).has_value();
}

QJSValue DispatchHandle::member(const QString& name) {
    const std::optional<Member> m = Find(name);
    if (!m) {
        return QJSValue(QJSValue::UndefinedValue);
    }
    QJSEngine* engine = bridge_->Engine();
    // Reading comes before calling, so a member that allows both is read as a property.
    if (m->kinds & com::kMemberCanGet) {
        return Invoke(m->id, com::DISPATCH_PROPERTYGET, QJSValue(), name);
    }
    if (m->kinds & com::kMemberCanCall) {
        // The function made here holds the handle's script object, so after `var f = obj.open` the
        // call f() still works when `obj` itself has been collected.
        return bridge_->MakeMethod(engine->newQObject(this), name);
    }
    // The object describes the member but allows neither reading nor calling, as with a write-only
    // property. It reads as undefined without the object being invoked.
    if (m->kinds != 0) {
        return QJSValue(QJSValue::UndefinedValue);
    }
    // Without member information the read is made as a property get, which dispatch objects
    // answer for methods too: a member that needs arguments is a method, and one that answers
    // nothing has run as a method, so calling what the script got does nothing more.
    com::Variant result;
    com::ExcepInfo info;
    std::uint32_t argErr = 0;
    const HRESULT hr = object_->Invoke(m->id, com::LOCALE_USER_DEFAULT, com::DISPATCH_PROPERTYGET,
                                       com::DispParams{}, &result, &info, &argErr);
    if (hr == S_OK) {
        if (result.IsEmpty()) {
            return engine->evaluate(QStringLiteral("(function () {})"));
        }
        return bridge_->ToScript(result);
    }
    // If `open` needs one argument, reading obj.open fails with one of these codes and the script
    // receives a function. The call obj.open("x") then goes through call() with its argument.
    if (hr == com::DISP_E_BADPARAMCOUNT || hr == com::DISP_E_MEMBERNOTFOUND ||
        hr == com::DISP_E_PARAMNOTOPTIONAL || hr == com::DISP_E_TYPEMISMATCH) {
        return bridge_->MakeMethod(engine->newQObject(this), name);
    }
    bridge_->ThrowFailure(hr, info, name);
    // ThrowFailure only sets the error in the engine. The script meets it once this method has
    // returned, so the undefined value is just a placeholder.
    return QJSValue(QJSValue::UndefinedValue);
}

bool DispatchHandle::put(const QString& name, const QJSValue& value) {
    const std::optional<Member> m = Find(name);
    // An unknown name raises no script error here, and the set trap of the wrapping Proxy does not
    // look at the answer.
    if (!m) {
        return false;
    }
    com::DispParams params = com::DispParams::PropertyPut(bridge_->FromScript(value));
    com::ExcepInfo info;
    std::uint32_t argErr = 0;
    const HRESULT hr = object_->Invoke(m->id, com::LOCALE_USER_DEFAULT, com::DISPATCH_PROPERTYPUT,
                                       params, nullptr, &info, &argErr);
    if (FAILED(hr)) {
        bridge_->ThrowFailure(hr, info, name);
        return false;
    }
    return true;
}

QJSValue DispatchHandle::call(const QString& name, const QJSValue& args) {
    const std::optional<Member> m = Find(name);
    if (!m) {
        bridge_->Engine()->throwError(QJSValue::TypeError,
                                      QStringLiteral("%1 is not a member of the object").arg(name));
        return QJSValue(QJSValue::UndefinedValue);
    }
    // Both flags are passed because script syntax cannot tell them apart: obj.item(2) may be a
    // method call or the read of a property that takes an argument.
    return Invoke(m->id, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args, name);
}

QJSValue DispatchHandle::callDefault(const QJSValue& args) {
    return Invoke(com::DISPID_VALUE, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args,
                  QStringLiteral("(default)"));
}

QJSValue DispatchHandle::Invoke(com::DISPID id, std::uint16_t flags, const QJSValue& args,
                                const QString& name) {
    std::vector<com::Variant> inCallOrder;
    // A property get passes an undefined `args` and so sends no arguments. The `method` helper
    // copies `arguments` into a real array because this test would reject the array-like original,
    // and the arguments would be lost.
    if (args.isArray()) {
        for (const QJSValue& a : ArgumentList(args)) {
            inCallOrder.push_back(bridge_->FromScript(a));
        }
    }
    const com::DispParams params = com::DispParams::Positional(std::move(inCallOrder));
    com::Variant result;
    com::ExcepInfo info;
    std::uint32_t argErr = 0;
    const HRESULT hr =
        object_->Invoke(id, com::LOCALE_USER_DEFAULT, flags, params, &result, &info, &argErr);
    if (FAILED(hr)) {
        bridge_->ThrowFailure(hr, info, name);
        return QJSValue(QJSValue::UndefinedValue);
    }
    return bridge_->ToScript(result);
}

DispatchBridge::DispatchBridge(QJSEngine* engine) : engine_(engine) {
    // The helper text evaluates to a function, and calling that yields the object with the
    // helpers. It is decoded as Latin-1, so other characters must not be put into it.
    const QJSValue helpers = engine_->evaluate(QString::fromLatin1(kHelpers)).call();
    wrap_ = helpers.property(QStringLiteral("wrap"));
    makeMethod_ = helpers.property(QStringLiteral("method"));
    globalMembers_ = helpers.property(QStringLiteral("globals"));
}

DispatchBridge::~DispatchBridge() {
    // The flag falls before the members are destroyed, so a function object released during or
    // after that no longer reaches into the bridge.
    alive_->store(false);
}

QJSValue DispatchBridge::MakeMethod(const QJSValue& handle, const QString& name) {
    // `handle` has to be the script object of a DispatchHandle, not the Proxy from Wrap: on the
    // Proxy, h.call would be looked up as a member of the COM object.
    return makeMethod_.call({handle, QJSValue(name)});
}

QJSValue DispatchBridge::Wrap(com::IDispatch* object) {
    if (!object) {
        return QJSValue(QJSValue::NullValue);
    }
    auto* handle = new DispatchHandle(this, com::ComPtr<com::IDispatch>(object));
    // The handle has no parent, so newQObject leaves it to the engine's garbage collector, and the
    // COM object stays referenced until the handle is collected. Each call makes a new Proxy, so
    // one object read twice gives two script values that are not ===. The Proxy's target is a
    // function because the apply trap works only on a callable target.
    return wrap_.call({engine_->newQObject(handle)});
}

void DispatchBridge::AddGlobalMembers(com::IDispatch* object) {
    if (!object) {
        return;
    }
    auto* handle = new DispatchHandle(this, com::ComPtr<com::IDispatch>(object));
    // A further call stacks another Proxy in front of the earlier one, so for a name both objects
    // have, the object added last answers.
    globalMembers_.call({engine_->globalObject(), engine_->newQObject(handle)});
}

QJSValue DispatchBridge::ToScript(const com::Variant& in) {
    // References are resolved first, so the cases below deal with plain types only.
    const com::Variant value = in.Deref();
    switch (value.vt()) {
        case com::VT_NULL:
            return QJSValue(QJSValue::NullValue);
        case com::VT_BOOL:
            return QJSValue(value.BoolValue());
        case com::VT_I4:
            return QJSValue(value.IntValue());
        case com::VT_UI1:
            return QJSValue(static_cast<int>(value.ByteValue()));
        case com::VT_R8:
            return QJSValue(value.DoubleValue());
        case com::VT_DATE:
            // A date arrives in script as its plain day count, not as a Date object.
            return QJSValue(value.DateValue().days);
        case com::VT_BSTR:
            // A null string becomes null, which keeps it distinct from an empty one.
            if (value.BstrValue().IsNull()) {
                return QJSValue(QJSValue::NullValue);
            }
            return QJSValue(FromU16(value.BstrValue().Value()));
        case com::VT_DISPATCH:
            return Wrap(value.DispatchValue());
        case com::VT_UNKNOWN: {
            com::ComPtr<com::IDispatch> dispatch;
            // Script can use an object only through IDispatch, so one that does not offer it
            // arrives as null.
            if (value.UnknownValue() &&
                value.UnknownValue()->QueryInterface(com::IDispatch::iid,
                                                     dispatch.ReleaseAndGetVoidAddress()) == S_OK) {
                return Wrap(dispatch.Get());
            }
            return QJSValue(QJSValue::NullValue);
        }
        case com::VT_ARRAY | com::VT_UI1: {
            // The bytes are copied into a script array of numbers; changes the script makes to it
            // do not reach the COM array.
            const auto& bytes = value.ArrayValue()->Bytes();
            QJSValue array = engine_->newArray(static_cast<uint>(bytes.size()));
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                array.setProperty(static_cast<quint32>(i), static_cast<int>(bytes[i]));
            }
            return array;
        }
        default:
            // An empty variant ends here, which mirrors FromScript turning undefined into an empty
            // one.
            return QJSValue(QJSValue::UndefinedValue);
    }
}

com::Variant DispatchBridge::FromScript(const QJSValue& value) {
    if (value.isUndefined()) {
        return com::Variant();
    }
    if (value.isNull()) {
        return com::Variant::Null();
    }
    if (value.isBool()) {
        return com::Variant(value.toBool());
    }
    if (value.isNumber()) {
        const double d = value.toNumber();
        // Whole numbers that fit go out as 32-bit integers: 3 does, while 3.5 and 2147483648 stay
        // doubles. The finite and range tests have to precede the cast, which is undefined for
        // values an int32 cannot hold.
        if (std::isfinite(d) && std::trunc(d) == d &&
            d >= std::numeric_limits<std::int32_t>::min() &&
            d <= std::numeric_limits<std::int32_t>::max()) {
            return com::Variant(static_cast<std::int32_t>(d));
        }
        return com::Variant(d);
    }
    if (value.isString()) {
        return com::Variant(Bstr(ToU16(value.toString())));
    }
    // A Date is an object too, so this test must come before isObject. It goes out as a number,
    // the milliseconds since 1970.
    if (value.isDate()) {
        return com::Variant(static_cast<double>(value.toDateTime().toMSecsSinceEpoch()));
    }
    if (value.isObject()) {
        // The Proxy's get trap answers this name with its handle, so a wrapped COM object goes
        // back as itself. Without this step it would be taken for a script function and wrapped a
        // second time. Other objects normally lack the property and fall through.
        if (auto* handle = qobject_cast<DispatchHandle*>(
                value.property(QStringLiteral("__kavoHandle")).toQObject())) {
            return com::Variant(handle->Object());
        }
        // Storing the value here keeps the engine from collecting it while COM code holds only the
        // dispatch object. Handing out the same function twice makes two entries and two dispatch
        // objects.
        functions_.push_back(value);
        auto dispatch = com::MakeComObject<ScriptFunctionDispatch>(this, functions_.size() - 1);
        return com::Variant(static_cast<com::IDispatch*>(dispatch.Get()));
    }
    return com::Variant();
}

void DispatchBridge::ThrowFailure(com::HRESULT hr, const com::ExcepInfo& info,
                                  const QString& member) {
    // An interrupted engine is already stopping its script, so the failure that the interruption
    // may have caused is not raised as a script error.
    if (engine_->isInterrupted()) {
        return;
    }
    QString text;
    // The description counts only with DISP_E_EXCEPTION, the code by which an object says it
    // filled in the exception information. Other failures are reported as the member's name and
    // the code in hexadecimal.
    if (hr == com::DISP_E_EXCEPTION && !info.description.IsEmpty()) {
        text = FromU16(info.description.Value());
    } else {
        text = QStringLiteral("%1: %2").arg(member, QString::fromStdString(com::HresultToHex(hr)));
    }
    engine_->throwError(text);
}

}  // namespace kavo::script
