/*
 * Writes and removes the registry entries that let the browser find and load the bar.
 * RegisterPellis works from the class entries through the type library and category to the bar's
 * size, and stops at the first failure, leaving what was already written. UnregisterPellis goes in
 * the reverse order and carries on past failures.
 */
#include "windowlist/Registration.h"

#include "platform/browser/band/BandInterfaces.h"
#include "platform/browser/band/ComponentCategories.h"
#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "windowlist/PellisIds.h"

namespace kavo::windowlist {
namespace {

using registry::Hive;
using registry::Key;

// Registration and removal both build their entry here, so they name the same class and ProgIDs;
// removal passes an empty path.
com::ClassRegistration ClassEntry(const std::string& libraryPath) {
    com::ClassRegistration entry;
    entry.clsid = CLSID_Lirra;
    entry.description = kLirraName;
    entry.progId = kLirraProgId;
    entry.versionIndependentProgId = kLirraVersionIndependentProgId;
    entry.serverPath = libraryPath;
    entry.threadingModel = "Apartment";
    entry.typeLib = LIBID_Pellis;
    return entry;
}

std::string BarKeyPath() {
    return std::string(kExplorerBarsKey) + com::GuidToString(CLSID_Lirra);
}

}  // namespace

com::HRESULT RegisterPellis(const std::string& libraryPath) {
    if (libraryPath.empty()) {
        return com::SELFREG_E_CLASS;
    }
    if (const com::HRESULT hr = com::RegisterClassEntries(ClassEntry(libraryPath));
        hr != com::S_OK) {
        return hr;
    }
    com::TypeLibRegistration typeLib;
    typeLib.libid = LIBID_Pellis;
    typeLib.helpText = "Pellis 1.0 Type Library";
    typeLib.path = libraryPath;
    // Keeps the trailing slash: "/opt/bar/Pellis.so" gives "/opt/bar/". With no slash, npos + 1
    // wraps to 0 and the directory is empty.
    typeLib.helpDir = libraryPath.substr(0, libraryPath.find_last_of('/') + 1);
    if (const com::HRESULT hr = com::RegisterTypeLib(typeLib); hr != com::S_OK) {
        return hr;
    }
    if (browser::RegisterClassCategory(CLSID_Lirra, browser::CATID_CommBand) != com::S_OK) {
        return com::SELFREG_E_CLASS;
    }
    // Eight bytes with the height in the first: 30, then seven zeros. The braces reject a constant
    // above 255 at compile time, since it would not fit a byte.
    const std::vector<std::uint8_t> barSize{kInitialBarHeight, 0, 0, 0, 0, 0, 0, 0};
    if (!Key::Create(Hive::CurrentUser, BarKeyPath()).SetBinary("BarSize", barSize)) {
        return com::SELFREG_E_CLASS;
    }
    const Key server = Key::Create(Hive::ClassesRoot,
                                   "CLSID\\" + com::GuidToString(CLSID_Lirra) + "\\InprocServer32");
    if (!server.SetString("", libraryPath)) {
        return com::SELFREG_E_CLASS;
    }
    return com::S_OK;
}

com::HRESULT UnregisterPellis() {
    // Every removal is tried; the first one that fails gives the result.
    com::HRESULT result = com::S_OK;
    const auto keep = [&result](com::HRESULT hr) {
        if (com::SUCCEEDED(result) && com::FAILED(hr)) {
            result = hr;
        }
    };
    const Key user = Key::Open(Hive::CurrentUser, "");
    // A missing bar key is no failure; an error is recorded just when the key exists and cannot be
    // deleted.
    if (user.valid() && user.OpenSubkey(BarKeyPath()) && !user.DeleteTree(BarKeyPath())) {
        keep(com::REGDB_E_WRITEREGDB);
    }
    keep(browser::UnregisterClassCategory(CLSID_Lirra, browser::CATID_CommBand));
    // A type library that is not registered counts as already removed, so unregistering twice does
    // not fail here.
    if (const com::HRESULT hr = com::UnRegisterTypeLib(LIBID_Pellis, 1, 0);
        hr != com::TYPE_E_ELEMENTNOTFOUND) {
        keep(hr);
    }
    keep(com::UnregisterClassEntries(ClassEntry(std::string())));
    return result;
}

}  // namespace kavo::windowlist
