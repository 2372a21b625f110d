// A second client process for the bus tests.
//   TestClient sink TAG   connects a sink to the test object whose events record "TAG:id" on
//                         the server (a call back into the server from inside the event)
//   TestClient lock       locks the server through its class object, holds a child object of
//                         the server and hands the server an object of its own
// Prints "ready" once set up, then serves until it is killed or its input closes.

#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"
#include "tests/platform/combus/TestClass.h"
#include "tests/platform/combus/TestSink.h"

using namespace kavo;
using namespace kavo::combus::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    combus::InstallLocalServerActivator({});
    com::ComPtr<com::IDispatch> object;
    if (com::FAILED(com::CoCreateInstance(CLSID_BusTest, com::CLSCTX_LOCAL_SERVER, &object))) {
        return 4;
    }
    const std::string mode = argv[1];
    com::ComPtr<com::IConnectionPoint> point;
    com::ComPtr<TestSink> sink;
    com::ComPtr<com::IClassFactory> factory;
    std::uint32_t cookie = 0;
    com::Variant child;
    if (mode == "sink" && argc > 2) {
        const std::u16string tag = com::Utf8ToUtf16(argv[2]);
        sink = com::MakeComObject<TestSink>([&object, tag](std::int32_t id, std::int32_t) {
            const com::HRESULT hr =
                com::CallMethod(object.Get(), dispid::BusTest::Record,
                                {com::Variant(tag + u":" + com::Utf8ToUtf16(std::to_string(id)))});
            if (com::FAILED(hr)) {
                std::fprintf(stderr, "event %d could not be recorded: 0x%08x\n", id,
                             static_cast<unsigned>(hr));
            }
        });
        auto container = object.As<com::IConnectionPointContainer>();
        if (!container || com::FAILED(container->FindConnectionPoint(DIID_BusTestEvents, &point)) ||
            com::FAILED(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie))) {
            return 5;
        }
    } else if (mode == "lock") {
        if (com::FAILED(com::CoGetClassObject(CLSID_BusTest, com::CLSCTX_LOCAL_SERVER,
                                              com::IClassFactory::iid,
                                              factory.ReleaseAndGetVoidAddress())) ||
            com::FAILED(factory->LockServer(true))) {
            return 6;
        }
        sink = com::MakeComObject<TestSink>();
        if (com::FAILED(com::CallMethod(object.Get(), dispid::BusTest::NewChild,
                                        {com::Variant(u"held")}, &child)) ||
            com::FAILED(com::CallMethod(object.Get(), dispid::BusTest::Keep,
                                        {com::Variant(com::ComPtr<com::IDispatch>(sink.Get()))}))) {
            return 7;
        }
    } else {
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.quit();
        }
    });
    const int code = app.exec();
    if (point) {
        IgnoreFailure(point->Unadvise(cookie), "on the way out; the server may be gone already");
    }
    return code;
}
