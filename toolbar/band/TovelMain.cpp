// The entry points of Tovel.so.
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/TovelParts.h"
#include "toolbar/band/TovelRegistration.h"

namespace {

using namespace kavo;

std::string ThisModulePath();

}  // namespace

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::GUID& clsid, const com::GUID& iid, void** out) {
    if (out == nullptr) {
        return com::E_POINTER;
    }
    *out = nullptr;
    tovel::AttachProcess(tovel::TovelProcessTick());
    // The other classes' objects come with their own parts of the library.
    com::ClassFactory::Creator creator;
    if (clsid == tovel::CLSID_KavoKavo) {
        creator = [] { return tovel::KavoKavo::Create(tovel::TovelParts()); };
    } else if (const tovel::ClassCreator other = tovel::TovelClassCreator(clsid)) {
        creator = other;
    } else {
        return com::CLASS_E_CLASSNOTAVAILABLE;
    }
    const com::ComPtr<com::IClassFactory> factory =
        com::MakeComObject<com::ClassFactory>(tovel::TovelModule(), std::move(creator));
    return factory->QueryInterface(iid, out);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return tovel::TovelModule().CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    tovel::SetSearchHookSwitch(tovel::TovelSearchHookSwitch());
    return tovel::RegisterTovel(ThisModulePath());
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    tovel::SetSearchHookSwitch(tovel::TovelSearchHookSwitch());
    return tovel::UnregisterTovel(ThisModulePath());
}

namespace {

std::string ThisModulePath() {
    return com::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer))
        .value_or(std::string());
}

}  // namespace
