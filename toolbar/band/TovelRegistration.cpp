#include "toolbar/band/TovelRegistration.h"

#include <iostream>
#include <string_view>

#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "toolbar/band/TovelClasses.h"

namespace kavo::tovel {
namespace {

// The browser's lists and the module paths are written whatever the class registration gave; the
// result stays that of the classes and the type library. An entry that cannot be written is
// missing until the next registration, and says so here.
void NoteUnwritten(std::string_view entry) {
    std::cerr << "Tovel: cannot write " << entry << " to the registry\n";
}

void NoteUnremoved(std::string_view entry) {
    std::cerr << "Tovel: cannot remove " << entry << " from the registry\n";
}

using registry::Hive;
using registry::Key;

SearchHookSwitch g_searchHookSwitch = nullptr;

void SwitchSearchHook(bool on) {
    if (g_searchHookSwitch != nullptr) {
        g_searchHookSwitch(on);
    }
}

std::string ButtonKeyPath() {
    return std::string(kExtensionsKey) + com::GuidToString(CLSID_KavoKavo);
}

com::ClassRegistration EntryFor(const TovelClass& c, const std::string& path) {
    com::ClassRegistration entry;
    entry.clsid = c.clsid;
    entry.description = std::string(c.description);
    entry.progId = std::string(c.progId);
    entry.versionIndependentProgId = std::string(c.versionIndependentProgId);
    entry.serverPath = path;
    entry.threadingModel = "Apartment";
    entry.typeLib = LIBID_Tovel;
    entry.programmable = true;
    return entry;
}

com::HRESULT RegisterClassesAndTypeLib(const std::string& path) {
    for (const TovelClass& c : kTovelClasses) {
        const com::HRESULT hr = com::RegisterClassEntries(EntryFor(c, path));
        if (com::FAILED(hr)) {
            return hr;
        }
    }
    com::TypeLibRegistration lib;
    lib.libid = LIBID_Tovel;
    lib.major = kTypeLibMajor;
    lib.minor = kTypeLibMinor;
    lib.lcid = kTypeLibLcid;
    lib.helpText = std::string(kTypeLibHelpText);
    lib.path = path;
    const std::size_t slash = path.find_last_of('/');
    lib.helpDir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    return com::RegisterTypeLib(lib);
}

bool WriteButtonEntry(const std::string& path) {
    const Key button = Key::Create(Hive::LocalMachine, ButtonKeyPath());
    const std::string icon = path + ",202";
    return button.valid() && button.SetString("", "Tovel") &&
           button.SetString("BandClsid", com::GuidToString(CLSID_KavoKavo)) &&
           button.SetString("ButtonText", "Tovel") &&
           button.SetString("Clsid", std::string(kBandButtonClsid)) &&
           button.SetString("Default Visible", "Yes") &&
           button.SetString("MenuStatusBar", "Tovel") && button.SetString("MenuText", "Tovel") &&
           button.SetString("Icon", icon) && button.SetString("HotIcon", icon);
}

}  // namespace

void SetSearchHookSwitch(SearchHookSwitch hookSwitch) {
    g_searchHookSwitch = hookSwitch;
}

com::HRESULT RegisterTovel(const std::string& modulePath) {
    const Key toolbar = Key::Create(Hive::LocalMachine, std::string(kToolbarKey));
    if (!toolbar.valid() || !toolbar.SetBinary(com::GuidToString(CLSID_KavoKavo), {})) {
        NoteUnwritten("the toolbar's entry in the browser's toolbar list");
    }
    const com::HRESULT result = RegisterClassesAndTypeLib(modulePath);
    if (!WriteButtonEntry(modulePath)) {
        NoteUnwritten("the toolbar button");
    }
    // The path the system reports for the loaded module goes in whatever the steps above gave.
    for (const TovelClass& c : kTovelClasses) {
        const Key server = Key::Create(Hive::ClassesRoot,
                                       "CLSID\\" + com::GuidToString(c.clsid) + "\\InprocServer32");
        if (!server.valid() || !server.SetString("", modulePath)) {
            NoteUnwritten("the module path of a class");
        }
    }
    const Key button = Key::Create(Hive::LocalMachine, ButtonKeyPath());
    if (!button.valid() || !button.SetString("Icon", modulePath + ",202") ||
        !button.SetString("HotIcon", modulePath + ",202")) {
        NoteUnwritten("the toolbar button's images");
    }
    SwitchSearchHook(true);
    return result;
}

com::HRESULT UnregisterTovel(const std::string& /*modulePath*/) {
    const Key toolbar = Key::Open(Hive::LocalMachine, std::string(kToolbarKey));
    // Entries that are not there (never registered, or removed already) are nothing to remove.
    // A removal that fails is noted and the others go on; the result is S_OK all the same.
    const std::string band = com::GuidToString(CLSID_KavoKavo);
    if (toolbar.valid() && toolbar.HasValue(band) && !toolbar.DeleteValue(band)) {
        NoteUnremoved("the toolbar's entry in the browser's toolbar list");
    }
    const Key button = Key::Open(Hive::LocalMachine, ButtonKeyPath());
    if (button.valid() && !button.DeleteTree()) {
        NoteUnremoved("the toolbar button's entry");
    }
    SwitchSearchHook(false);
    for (const TovelClass& c : kTovelClasses) {
        if (com::FAILED(com::UnregisterClassEntries(EntryFor(c, {})))) {
            NoteUnremoved("the entries of a class");
        }
    }
    // The library was registered under its own path; the version key is all that identifies it.
    const com::HRESULT lib = com::UnRegisterTypeLib(LIBID_Tovel, kTypeLibMajor, kTypeLibMinor);
    if (com::FAILED(lib) && lib != com::TYPE_E_ELEMENTNOTFOUND) {
        NoteUnremoved("the type library's entries");
    }
    return com::S_OK;
}

}  // namespace kavo::tovel
