// Activation through the registry and real server libraries built beside this test.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/Activation.h"
#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "tests/platform/com/fixtures/FixtureCalc.h"

namespace kavo::com {
namespace {

using fixture::IFixtureCalc;
using fixture::kCalcClsid;
using registry::Hive;
using registry::Key;

// Writes class entries to the registry, activates them through CoCreateInstance and
// CoGetClassObject, and checks the result codes and whether the server library is loaded. The
// registry, the loaded libraries, the published class objects, the process ProgIDs and the local
// server activator are state shared by the whole process. The fixture therefore clears the two
// common class ids and unloads idle libraries after each test, while a test undoes its other
// registrations itself. A library can be unloaded once its objects, factories and server locks are
// gone, so tests drop their pointers before they expect that.
const std::string kGood = KAVO_FIXTURE_GOOD;
// Its factory refuses IFixtureCalc but still creates an object for IUnknown.
const std::string kRefuse = KAVO_FIXTURE_REFUSE;
// A real library that loads but has no factory export.
const std::string kEmpty = KAVO_FIXTURE_EMPTY;

// No test gives this id an in-process library. It stands for a LocalServer32 entry, a published
// class object or the target of a process ProgID.
constexpr GUID kLocalOnly = MakeGuid("{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}");
// Has no entry except at the end of the broken servers test, which points it at a library that
// does not know it.
constexpr GUID kUnregistered = MakeGuid("{11111111-2222-3333-4444-555555555555}");

// The library path goes into the key's default value, which has the empty name. A failed ASSERT
// here leaves this helper, not the test that called it.
void RegisterInproc(const GUID& clsid, const std::string& path) {
    Key key = Key::Create(Hive::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32");
    ASSERT_TRUE(key.SetString("", path));
    ASSERT_TRUE(key.SetString("ThreadingModel", "Apartment"));
}

// A missing key counts as success, so this can be called for a class that was not registered.
// Deleting the tree takes the server subkey along with the class key.
void Unregister(const GUID& clsid) {
    const Key key = Key::Open(Hive::ClassesRoot, "CLSID\\" + GuidToString(clsid));
    EXPECT_TRUE(!key.valid() || key.DeleteTree()) << "a registration that stays behind";
}

// Compares the text exactly, so the path must be spelled as it was registered.
bool IsLoaded(const std::string& path) {
    for (const std::string& p : LoadedServerLibraries()) {
        if (p == path) {
            return true;
        }
    }
    return false;
}

class Activation : public ::testing::Test {
  protected:
    // Runs after the test body, also when an ASSERT ended it early. The body's ComPtrs have been
    // released by then, so the last call can unload what they kept in use.
    void TearDown() override {
        Unregister(kCalcClsid);
        Unregister(kLocalOnly);
        CoFreeUnusedLibraries();
    }
};

TEST_F(Activation, InProcessServerIsLoadedOnceAndUnloadedWhenIdle) {
    RegisterInproc(kCalcClsid, kGood);
    ComPtr<IFixtureCalc> calc;
    ASSERT_EQ(CoCreateInstance(kCalcClsid, CLSCTX_INPROC_SERVER, &calc), S_OK);
    std::int32_t sum = 0;
    ASSERT_EQ(calc->Add(2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // Late-bound, through the library's own member table.
    Variant result;
    // The name is matched without case, so "add" reaches Add.
    ASSERT_EQ(CallMethod(calc.Get(), u"add", {1, 2}, &result), S_OK);
    EXPECT_EQ(result, Variant(3));

    ComPtr<IDispatch> second;
    ASSERT_EQ(CoCreateInstance(kCalcClsid, CLSCTX_ALL, &second), S_OK);
    ASSERT_EQ(GetProperty(second.Get(), u"LiveObjects", &result), S_OK);
    // The library counts both objects, although they were created through different contexts and
    // interfaces.
    EXPECT_EQ(result, Variant(2));
    // Holds only if earlier tests left no library loaded, which is what the unloading in TearDown
    // is for.
    EXPECT_EQ(LoadedServerLibraries().size(), 1u);

    // Live objects keep the library loaded.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(kGood));
    // Both pointers have to go, since one live object would be enough to keep the library.
    calc = nullptr;
    second = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(kGood));
}

TEST_F(Activation, ClassObjectAndLockServer) {
    RegisterInproc(kCalcClsid, kGood);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kCalcClsid, CLSCTX_INPROC_SERVER, IClassFactory::iid,
                               factory.ReleaseAndGetVoidAddress()),
              S_OK);
    // An ordinary object that serves as a non-null outer argument. Aggregation must be refused
    // both by the factory itself and through CoCreateInstance.
    ComPtr<IUnknown> outer;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, outer.ReleaseAndGetVoidAddress()),
              S_OK);
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IUnknown::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(kCalcClsid, outer.Get(), CLSCTX_ALL, IUnknown::iid, &out),
              CLASS_E_NOAGGREGATION);
    // With this object and then the factory released, the server lock is what still holds the
    // library.
    outer = nullptr;
    ASSERT_EQ(factory->LockServer(true), S_OK);
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(kGood));  // locked
    // The lock belongs to the library and not to the factory it was set through, so a newly
    // fetched factory can undo it.
    ASSERT_EQ(CoGetClassObject(kCalcClsid, CLSCTX_INPROC_SERVER, IClassFactory::iid,
                               factory.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(factory->LockServer(false), S_OK);
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(kGood));
}

TEST_F(Activation, BrokenServersTable) {
    struct Case {
        const char* name;
        const char* path;  // null: no InprocServer32 entry
        HRESULT hr;
    };
    // The table below keeps a pointer into this string, so it has to live as long as the table.
    const std::string missing =
        (std::filesystem::temp_directory_path() / "no-such-lib.so").string();
    const Case cases[] = {
        {"not registered", nullptr, REGDB_E_CLASSNOTREG},
        {"library missing", missing.c_str(), CO_E_DLLNOTFOUND},
        {"not a library", "/etc/hostname", CO_E_DLLNOTFOUND},
        {"no factory export", kEmpty.c_str(), CO_E_ERRORINDLL},
        {"empty path", "", REGDB_E_CLASSNOTREG},
        {"factory refuses the interface", kRefuse.c_str(), E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // Clears the previous row's entry; otherwise the next row could be answered by the wrong
        // library.
        Unregister(kCalcClsid);
        // A null path writes no entry at all, while "" writes one with an empty path. Both end in
        // REGDB_E_CLASSNOTREG.
        if (c.path) {
            RegisterInproc(kCalcClsid, c.path);
        }
        // Starts as a non-null value, so a null afterwards proves that the failed call cleared it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(
            CoCreateInstance(kCalcClsid, nullptr, CLSCTX_INPROC_SERVER, IFixtureCalc::iid, &out),
            c.hr)
            << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // The library that refuses one interface still serves IUnknown.
    ComPtr<IUnknown> unknown;
    // Uses the registration left by the last row of the table, so the refusing library must stay
    // in that place.
    EXPECT_EQ(CoCreateInstance(kCalcClsid, CLSCTX_INPROC_SERVER, &unknown), S_OK);
    // Another class id than the library's own.
    RegisterInproc(kUnregistered, kGood);
    void* out = nullptr;
    // The entry is found and the library loads, but its factory lookup does not know the id, hence
    // a different code from that of an unregistered class.
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IUnknown::iid, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    // TearDown does not cover this id.
    Unregister(kUnregistered);
}

TEST_F(Activation, LocalServerGoesToTheActivator) {
    Key key =
        Key::Create(Hive::ClassesRoot, "CLSID\\" + GuidToString(kLocalOnly) + "\\LocalServer32");
    ASSERT_TRUE(key.SetString("", "/opt/kavo/Oskel"));
    void* out = reinterpret_cast<void*>(1);
    // With no activator set, a class that has just a local server gives E_NOTIMPL.
    EXPECT_EQ(CoCreateInstance(kLocalOnly, nullptr, CLSCTX_ALL, IDispatch::iid, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    // The in-process context leaves LocalServer32 out of account, so the class counts as not
    // registered.
    EXPECT_EQ(CoCreateInstance(kLocalOnly, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, &out),
              REGDB_E_CLASSNOTREG);

    std::vector<LocalServerRequest> requests;
    // The activator gets the class id, the interface and the command from the key's default value,
    // and its result goes back to the caller unchanged.
    const LocalServerActivator previous =
        SetLocalServerActivator([&](const LocalServerRequest& r, void** object) {
            requests.push_back(r);
            *object = nullptr;
            return CO_E_SERVER_EXEC_FAILURE;
        });
    EXPECT_FALSE(previous);
    EXPECT_EQ(CoCreateInstance(kLocalOnly, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::iid, &out),
              CO_E_SERVER_EXEC_FAILURE);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].clsid, kLocalOnly);
    EXPECT_EQ(requests[0].serverCommand, "/opt/kavo/Oskel");
    EXPECT_EQ(requests[0].iid, IDispatch::iid);
    // The activator holds a reference to the local request list, so it must be removed before this
    // test returns.
    SetLocalServerActivator(nullptr);
}

TEST_F(Activation, RegisteredClassObjectsComeFirstUntilRevoked) {
    ModuleCount module;
    int made = 0;
    // The published factory makes its object by activating the fixture class in turn. That is why
    // kLocalOnly can answer IFixtureCalc, and why kCalcClsid must be registered before the first
    // creation.
    ComPtr<ClassFactory> factory = MakeComObject<ClassFactory>(module, [&]() -> ComPtr<IUnknown> {
        ++made;
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(kCalcClsid, CLSCTX_INPROC_SERVER, &object), S_OK);
        return object;
    });
    RegisterInproc(kCalcClsid, kGood);
    std::uint32_t cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kLocalOnly, factory.Get(), CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    const std::vector<RegisteredClassObject> published = RegisteredClassObjects();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].clsid, kLocalOnly);
    EXPECT_EQ(published[0].clsctx, CLSCTX_LOCAL_SERVER);
    EXPECT_TRUE(IsSameObject(published[0].classObject.Get(), factory.Get()));
    ComPtr<IFixtureCalc> calc;
    // Both contexts include the local server, so each call goes through the factory and raises the
    // count by one.
    ASSERT_EQ(CoCreateInstance(kLocalOnly, CLSCTX_ALL, &calc), S_OK);
    ASSERT_EQ(CoCreateInstance(kLocalOnly, CLSCTX_LOCAL_SERVER, &calc), S_OK);
    EXPECT_EQ(made, 2);
    // Registered for the local-server context only.
    EXPECT_EQ(CoCreateInstance(kLocalOnly, CLSCTX_INPROC_SERVER, &calc), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie ends with its registration; using it again is an invalid argument.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // The class has no registry entry to fall back on once its factory is revoked.
    EXPECT_EQ(CoCreateInstance(kLocalOnly, CLSCTX_ALL, &calc), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(RegisteredClassObjects().empty());
}

TEST_F(Activation, ServerLibrariesShareTheProcesssRuntime) {
    RegisterInproc(kCalcClsid, kGood);
    // The ProgID goes into this process's table and is then looked up by code inside the library.
    // A library with a runtime of its own would have a separate table and would not find it.
    RegisterProcessProgId("Kavo.Shared.1", kLocalOnly);
    ComPtr<IFixtureCalc> calc;
    ASSERT_EQ(CoCreateInstance(kCalcClsid, CLSCTX_INPROC_SERVER, &calc), S_OK);
    Bstr text;
    ASSERT_EQ(calc->ClassIdOf(Bstr(u"Kavo.Shared.1"), &text), S_OK);
    EXPECT_EQ(text, Bstr(u"{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}"));
    // TearDown does not revoke ProgIDs, so the test that adds one has to.
    RevokeProcessProgId("Kavo.Shared.1");
}

TEST_F(Activation, ProcessProgIdsNeedNoRegistryEntry) {
    RegisterProcessProgId("Kavo.Service.1", kLocalOnly);
    GUID clsid{};
    EXPECT_EQ(CLSIDFromString(u"kavo.SERVICE.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kLocalOnly);
    // The name was resolved from the process table, with nothing written to the registry.
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "Kavo.Service.1").valid());
    RevokeProcessProgId("KAVO.Service.1");
    EXPECT_EQ(CLSIDFromProgID(u"Kavo.Service.1", &clsid), CO_E_CLASSSTRING);
}

TEST_F(Activation, ClassIdsFromTextAndProgIds) {
    ClassRegistration entry;
    entry.clsid = kCalcClsid;
    entry.description = "Calc";
    entry.progId = "Kavo.FixtureCalc.1";
    entry.versionIndependentProgId = "Kavo.FixtureCalc";
    entry.serverPath = kGood;
    ASSERT_EQ(RegisterClassEntries(entry), S_OK);
    struct Case {
        const char* name;
        const char16_t* text;
        HRESULT hr;
        GUID clsid;
    };
    // GUID text is parsed without asking whether the class exists, so an unregistered id still
    // succeeds. Other text has to be a known ProgID, and a backslash does not let it name a deeper
    // key.
    const Case cases[] = {
        {"GUID text", u"{3a0e5c2b-7d41-4f6a-9b83-1c2d3e4f5a61}", S_OK, kCalcClsid},
        {"unregistered GUID text", u"{11111111-2222-3333-4444-555555555555}", S_OK, kUnregistered},
        {"versioned ProgID", u"Kavo.FixtureCalc.1", S_OK, kCalcClsid},
        {"ProgID any case", u"kavo.fixturecalc.1", S_OK, kCalcClsid},
        {"version-independent ProgID", u"Kavo.FixtureCalc", S_OK, kCalcClsid},
        {"unknown ProgID", u"Kavo.Nothing", CO_E_CLASSSTRING, GUID_NULL},
        {"broken GUID text", u"{3A0E5C2B-7D41}", CO_E_CLASSSTRING, GUID_NULL},
        {"ProgID reaching into another key", u"CLSID\\{3A0E5C2B-7D41-4F6A-9B83-1C2D3E4F5A61}",
         CO_E_CLASSSTRING, GUID_NULL},
        {"empty", u"", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const Case& c : cases) {
        // Starts as an unrelated id, so the failing rows show that the output is reset to
        // GUID_NULL.
        GUID clsid = kLocalOnly;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.hr) << c.name;
        EXPECT_EQ(clsid, c.clsid) << c.name;
    }
    // Of the two names registered, the versioned one is returned.
    EXPECT_EQ(ProgIDFromCLSID(kCalcClsid), "Kavo.FixtureCalc.1");

    // Activation by ProgID, the way scripts create objects.
    GUID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Kavo.FixtureCalc", &clsid), S_OK);
    ComPtr<IFixtureCalc> calc;
    EXPECT_EQ(CoCreateInstance(clsid, CLSCTX_ALL, &calc), S_OK);
    calc = nullptr;
    EXPECT_EQ(UnregisterClassEntries(entry), S_OK);
    EXPECT_EQ(CLSIDFromString(u"Kavo.FixtureCalc", &clsid), CO_E_CLASSSTRING);
}

TEST_F(Activation, ModulePathNamesTheLoadedFile) {
    // An address inside a loaded file leads to that file's path; a null address gives no path.
    const auto self = ModulePath(reinterpret_cast<const void*>(&CoFreeUnusedLibraries));
    ASSERT_TRUE(self);
    EXPECT_TRUE(std::filesystem::path(*self).is_absolute());
    EXPECT_FALSE(ModulePath(nullptr));
}

}  // namespace
}  // namespace kavo::com
