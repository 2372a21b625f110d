// The entry points of Tovel.so.
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/TovelClassObjects.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/TovelParts.h"
#include "toolbar/band/TovelRegistration.h"

namespace {

using namespace kavo;

// Declared ahead because the entry points call it, while its definition needs the address of
// DllRegisterServer.
std::string ThisModulePath();

}  // namespace

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::GUID& clsid, const com::GUID& iid, void** out) {
    if (out == nullptr) {
        return com::E_POINTER;
    }
    *out = nullptr;
    // Comes before the class lookup, so it also runs when the class id turns out to be unknown.
    tovel::AttachProcess(tovel::TovelProcessTick());
    // The list is built anew for this call and lives until the loop ends, so moving a creator out
    // of it below takes nothing from later calls.
    for (tovel::TovelClassObject& object : tovel::TovelClassObjects()) {
        if (object.clsid == clsid) {
            const com::ComPtr<com::IClassFactory> factory = com::MakeComObject<com::ClassFactory>(
                tovel::TovelModule(), std::move(object.create));
            // The local pointer drops its reference on return; the one QueryInterface hands out
            // through "out" keeps the factory alive for the caller.
            return factory->QueryInterface(iid, out);
        }
    }
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return tovel::TovelModule().CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    // Set here and again in DllUnregisterServer, so neither relies on another entry point having
    // run first.
    tovel::SetSearchHookSwitch(tovel::TovelSearchHookSwitch());
    return tovel::RegisterTovel(ThisModulePath());
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    tovel::SetSearchHookSwitch(tovel::TovelSearchHookSwitch());
    return tovel::UnregisterTovel(ThisModulePath());
}

namespace {

std::string ThisModulePath() {
    // The address of a function in this library identifies the module; if no path is found,
    // callers get an empty string.
    return com::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer))
        .value_or(std::string());
}

}  // namespace
