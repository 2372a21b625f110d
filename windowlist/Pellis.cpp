// Pellis.so: the library's entry points.
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "windowlist/Lirra.h"
#include "windowlist/Registration.h"

namespace {

using namespace kavo;

// Shared by the factory and every bar it creates; DllCanUnloadNow answers from this one count.
com::ModuleCount g_module;

}  // namespace

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::GUID& clsid, const com::GUID& iid, void** out) {
    auto factory =
        com::MakeComObject<com::ClassFactory>(g_module, []() -> com::ComPtr<com::IUnknown> {
            // Each call of the creator makes a new bar. The cast through IDeskBand settles which
            // base supplies the IUnknown pointer.
            com::ComPtr<windowlist::Lirra> bar = com::MakeComObject<windowlist::Lirra>(g_module);
            return com::ComPtr<com::IUnknown>(static_cast<browser::IDeskBand*>(bar.Get()));
        });
    return com::GetClassObjectFor(clsid, windowlist::CLSID_Lirra, factory.Get(), iid, out);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    // The library finds its own path from the address of this function. If that fails, the empty
    // path makes RegisterPellis return an error before it writes anything.
    const std::string path =
        com::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer)).value_or(std::string());
    return windowlist::RegisterPellis(path);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    return windowlist::UnregisterPellis();
}
