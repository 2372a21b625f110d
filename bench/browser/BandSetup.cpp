/*
 * Switches a toolbar band on and off in the registry, so that opening a window can be timed with
 * and without it. The band lives in a shared library that is loaded on the first registration and
 * stays loaded; its handle is shared by the register and unregister calls, which run the library's
 * own exported functions. Failures come back as text, and an empty string means success.
 */
#include "bench/browser/BandSetup.h"

#include <dlfcn.h>

#include "harness/browser/TestBand.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/band/BandHost.h"
#include "platform/com/Activation.h"

namespace kavo::bench {

QString InstallBrowserObjectsOnly(browser::BrowserProcess& process) {
    browser::InstallBrowserObjects(process);
    return {};
}

namespace {

void* g_library = nullptr;

com::HRESULT CallLibrary(const char* name) {
    auto fn = reinterpret_cast<com::DllRegisterServerFn>(dlsym(g_library, name));
    // A missing export is reported as E_FAIL, so callers treat it like a registration that was
    // refused.
    return fn == nullptr ? com::E_FAIL : fn();
}

}  // namespace

QString RegisterTestBand() {
    if (g_library == nullptr) {
        g_library = dlopen(KAVO_TEST_BAND, RTLD_NOW);
    }
    if (g_library == nullptr) {
        return QString::fromLocal8Bit(dlerror());
    }
    if (CallLibrary(com::kDllRegisterServer) != com::S_OK) {
        return QStringLiteral("the test band library did not register");
    }
    if (browser::BandHost::ToolbarBands().empty()) {
        return QStringLiteral("the registry lists no toolbar band after registration");
    }
    return {};
}

bool HasTestBand(browser::BrowserWindow& window) {
    browser::BandHost* host = browser::BandHost::Of(&window);
    return host != nullptr && host->BandObject(test::kTestBandClsid) != nullptr;
}

QString UnregisterTestBand() {
    // A library that was never loaded has nothing to undo, which counts as success.
    if (g_library != nullptr && CallLibrary(com::kDllUnregisterServer) != com::S_OK) {
        return QStringLiteral("the test band library did not unregister");
    }
    return {};
}

}  // namespace kavo::bench
