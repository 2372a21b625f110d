// A local server for the bus tests: serves CLSID_BusTest (and stand-ins of the item classes) the
// way the Oskel program serves its classes, and exits with kExitNameTaken when another process
// serves them already.

#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EnumString.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/LocalServer.h"
#include "tests/platform/combus/FakeItems.h"
#include "tests/platform/combus/TestClass.h"

namespace kavo::combus::test {
namespace {

using com::HRESULT;
using com::Variant;
using Args = std::vector<const Variant*>;

struct ServerState {
    com::ModuleCount module;
    LocalServer* server = nullptr;
    std::vector<std::u16string> log;
    int clientsGone = 0;
    int changes = 0;
};

ServerState& State() {
    static ServerState state;
    return state;
}

class Child final : public com::DispatchObject<Child, com::IDispatch> {
  public:
    explicit Child(com::Bstr name) : name_(std::move(name)) {}
    static const com::DispatchTable<Child>& DispatchMembers() {
        using T = com::DispatchTable<Child>;
        static const T table{
            T::Custom(u"Name", 1, T::Kind::PropGet,
                      [](Child& self, const Args&, Variant* result, std::uint32_t*) {
                          if (result) {
                              *result = Variant(self.name_);
                          }
                          return com::S_OK;
                      }),
            T::Custom(u"Name", 1, T::Kind::PropPut,
                      [](Child& self, const Args& args, Variant*, std::uint32_t*) {
                          self.name_ = args.at(0)->Deref().BstrValue();
                          return com::S_OK;
                      }),
        };
        return table;
    }

  private:
    com::Bstr name_;
    com::ModuleLock lock_{State().module};
};

class BusTestObject final
    : public com::DispatchObject<BusTestObject, com::IDispatch, com::IConnectionPointContainer> {
  public:
    static const com::DispatchTable<BusTestObject>& DispatchMembers();

    HRESULT FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** point) override {
        return events_.FindIn(iid, point);
    }

    void Fire(std::int32_t id, std::int32_t param) {
        events_.Fire(dispid::BusTestEvents::OnEvent, {id, param});
    }
    std::size_t SinkCount() const { return events_.SinkCount(); }
    com::ComPtr<com::IDispatch> kept;

  private:
    ~BusTestObject() override { events_.UnadviseAll(); }
    com::DispatchConnectionPoint events_{*this, DIID_BusTestEvents};
    com::ModuleLock lock_{State().module};
};

template <typename F>
com::DispatchTable<BusTestObject>::Entry Member(const char16_t* name, com::DISPID id, F f) {
    using T = com::DispatchTable<BusTestObject>;
    return T::Custom(name, id, T::Kind::Method, f);
}

const com::DispatchTable<BusTestObject>& BusTestObject::DispatchMembers() {
    namespace d = dispid::BusTest;
    static const com::DispatchTable<BusTestObject> table{
        Member(u"Echo", d::Echo,
               [](BusTestObject&, const Args& args, Variant* result, std::uint32_t*) {
                   if (result) {
                       *result = args.at(0)->Deref();
                   }
                   return com::S_OK;
               }),
        Member(u"Swap", d::Swap,
               [](BusTestObject&, const Args& args, Variant*, std::uint32_t*) {
                   Variant* a = args.at(0)->RefValue();
                   Variant* b = args.at(1)->RefValue();
                   if (!a || !b) {
                       return com::DISP_E_TYPEMISMATCH;
                   }
                   std::swap(*a, *b);
                   return com::S_OK;
               }),
        Member(u"Fail", d::Fail,
               [](BusTestObject&, const Args&, Variant*, std::uint32_t*) {
                   return com::RaiseDispatchException(com::E_INVALIDARG, u"broken member",
                                                      u"BusTest");
               }),
        Member(u"NewChild", d::NewChild,
               [](BusTestObject&, const Args& args, Variant* result, std::uint32_t*) {
                   com::ComPtr<Child> child =
                       com::MakeComObject<Child>(args.at(0)->Deref().BstrValue());
                   if (result) {
                       *result = Variant(com::ComPtr<com::IDispatch>(child.Get()));
                   }
                   return com::S_OK;
               }),
        Member(u"History", d::History,
               [](BusTestObject&, const Args& args, Variant* result, std::uint32_t*) {
                   auto words = std::make_shared<std::vector<std::u16string>>();
                   for (std::int32_t i = 0; i < args.at(0)->Deref().IntValue(); ++i) {
                       words->push_back(u"w" + com::Utf8ToUtf16(std::to_string(i)));
                   }
                   com::ComPtr<com::IEnumString> strings;
                   const HRESULT hr = com::MakeStringEnumerator(words, &strings);
                   if (result) {
                       *result = Variant(com::ComPtr<com::IUnknown>(strings.Get()));
                   }
                   return hr;
               }),
        Member(u"Fire", d::Fire,
               [](BusTestObject& self, const Args& args, Variant*, std::uint32_t*) {
                   self.Fire(args.at(0)->Deref().IntValue(), args.at(1)->Deref().IntValue());
                   return com::S_OK;
               }),
        Member(u"ModuleCount", d::ModuleCount,
               [](BusTestObject&, const Args&, Variant* result, std::uint32_t*) {
                   *result = Variant(std::int32_t(State().module.Count()));
                   return com::S_OK;
               }),
        Member(u"Clients", d::Clients,
               [](BusTestObject&, const Args&, Variant* result, std::uint32_t*) {
                   *result = Variant(std::int32_t(State().server->Clients().size()));
                   return com::S_OK;
               }),
        Member(u"CallBack", d::CallBack,
               [](BusTestObject&, const Args& args, Variant* result, std::uint32_t*) {
                   com::IDispatch* target = args.at(0)->Deref().DispatchValue();
                   if (!target) {
                       return com::E_POINTER;
                   }
                   return com::CallMethod(target, 1, {args.at(1)->Deref()}, result);
               }),
        Member(u"Record", d::Record,
               [](BusTestObject&, const Args& args, Variant*, std::uint32_t*) {
                   State().log.push_back(args.at(0)->Deref().BstrValue().Value());
                   return com::S_OK;
               }),
        Member(u"Log", d::Log,
               [](BusTestObject&, const Args&, Variant* result, std::uint32_t*) {
                   std::u16string joined;
                   for (const std::u16string& entry : State().log) {
                       joined += (joined.empty() ? u"" : u",") + entry;
                   }
                   *result = Variant(joined);
                   return com::S_OK;
               }),
        Member(u"IsSelf", d::IsSelf,
               [](BusTestObject& self, const Args& args, Variant* result, std::uint32_t*) {
                   *result = Variant(com::IsSameObject(args.at(0)->Deref().UnknownValue(),
                                                       static_cast<com::IDispatch*>(&self)));
                   return com::S_OK;
               }),
        Member(u"Args", d::Args,
               [](BusTestObject&, const Args&, Variant* result, std::uint32_t*) {
                   *result = Variant(
                       QCoreApplication::arguments().join(QLatin1Char(' ')).toStdU16String());
                   return com::S_OK;
               }),
        Member(u"Quit", d::Quit,
               [](BusTestObject&, const Args&, Variant*, std::uint32_t*) {
                   QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
                   return com::S_OK;
               }),
        Member(u"Sinks", d::Sinks,
               [](BusTestObject& self, const Args&, Variant* result, std::uint32_t*) {
                   *result = Variant(std::int32_t(self.SinkCount()));
                   return com::S_OK;
               }),
        Member(u"Keep", d::Keep,
               [](BusTestObject& self, const Args& args, Variant*, std::uint32_t*) {
                   self.kept = args.at(0)->Deref().DispatchValue();
                   return com::S_OK;
               }),
        Member(u"CallKept", d::CallKept,
               [](BusTestObject& self, const Args&, Variant* result, std::uint32_t*) {
                   Variant ignored;
                   const HRESULT hr =
                       self.kept ? com::CallMethod(self.kept.Get(), 1, {Variant(u"kept")}, &ignored)
                                 : com::E_POINTER;
                   *result = Variant(std::int32_t(hr));
                   return com::S_OK;
               }),
        Member(u"NewItems", d::NewItems,
               [](BusTestObject&, const Args& args, Variant* result, std::uint32_t*) {
                   auto items = com::MakeComObject<FakeItemList>(State().module);
                   for (std::int32_t i = 0; i < args.at(0)->Deref().IntValue(); ++i) {
                       auto item = com::MakeComObject<FakeItem>(State().module);
                       HRESULT hr = item->put_Name(u"item" + com::Utf8ToUtf16(std::to_string(i)));
                       if (com::SUCCEEDED(hr)) {
                           hr = item->put_Level(i);
                       }
                       if (com::SUCCEEDED(hr)) {
                           hr = items->Add(item.Get());
                       }
                       if (com::FAILED(hr)) {
                           return hr;
                       }
                   }
                   *result = Variant(com::ComPtr<IUpdateItemCollection>(items.Get()));
                   return com::S_OK;
               }),
        Member(u"Pause", d::Pause,
               [](BusTestObject&, const Args& args, Variant*, std::uint32_t*) {
                   QEventLoop loop;
                   QTimer::singleShot(args.at(0)->Deref().IntValue(), &loop, &QEventLoop::quit);
                   loop.exec();
                   return com::S_OK;
               }),
        Member(u"Changes", d::Changes,
               [](BusTestObject&, const Args&, Variant* result, std::uint32_t*) {
                   *result = Variant(std::int32_t(State().changes));
                   return com::S_OK;
               }),
        Member(u"ClientsGone", d::ClientsGone,
               [](BusTestObject&, const Args&, Variant* result, std::uint32_t*) {
                   *result = Variant(std::int32_t(State().clientsGone));
                   return com::S_OK;
               }),
    };
    return table;
}

template <typename T>
com::ComPtr<com::IUnknown> Make() {
    com::ComPtr<T> object = com::MakeComObject<T>();
    return object.template As<com::IUnknown>();
}

template <typename T>
com::ComPtr<com::IUnknown> MakeWithModule() {
    com::ComPtr<T> object = com::MakeComObject<T>(State().module);
    return object.template As<com::IUnknown>();
}

}  // namespace
}  // namespace kavo::combus::test

int main(int argc, char** argv) {
    using namespace kavo;
    using namespace kavo::combus::test;
    QCoreApplication app(argc, argv);
    RegisterOskelProxies();
    ServerState& state = State();
    struct Class {
        com::CLSID clsid;
        com::ClassFactory::Creator create;
    };
    // One test object shared by every client, as the checker is.
    com::ComPtr<com::IUnknown> shared = Make<BusTestObject>();
    const Class classes[] = {
        {CLSID_BusTest, [shared] { return shared; }},
        {CLSID_UpdateItem, &MakeWithModule<FakeItem>},
        {CLSID_UpdateItemCollection, &MakeWithModule<FakeItemList>},
    };
    std::vector<std::uint32_t> cookies;
    for (const Class& c : classes) {
        auto factory = com::MakeComObject<com::ClassFactory>(state.module, c.create);
        std::uint32_t cookie = 0;
        if (com::FAILED(com::CoRegisterClassObject(c.clsid, factory.Get(), com::CLSCTX_LOCAL_SERVER,
                                                   com::REGCLS_MULTIPLEUSE, &cookie))) {
            return 1;
        }
        cookies.push_back(cookie);
    }
    auto server = std::make_unique<combus::LocalServer>();
    state.server = server.get();
    // "silence ms,queued events": the test's limits on the sinks' event queues.
    if (const char* limits = std::getenv("KAVO_TEST_EVENT_LIMITS")) {
        const QStringList parts = QString::fromLatin1(limits).split(QLatin1Char(','));
        combus::EventLimits eventLimits;
        eventLimits.silenceMs = parts.value(0).toInt();
        eventLimits.maxQueued = parts.value(1).toUInt();
        combus::SetEventLimits(eventLimits);
    }
    server->SetClientGoneHandler([&state](const std::string&) { ++state.clientsGone; });
    server->SetReferencesChangedHandler([&state] { ++state.changes; });
    if (com::FAILED(server->PublishRegisteredClasses())) {
        return kExitNameTaken;
    }
    const int code = app.exec();
    server.reset();
    for (std::uint32_t cookie : cookies) {
        IgnoreFailure(com::CoRevokeClassObject(cookie), "the server process ends here");
    }
    shared = nullptr;
    return code;
}
