// Class and type library entries in the registry.

#include <gtest/gtest.h>

#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "tests/support/FileWritesFail.h"

namespace kavo::com {
namespace {

using registry::Hive;
using registry::Key;

// Writes class and type library entries under the ClassesRoot hive, reads them back key by key,
// then removes them and checks what is gone and what stays. The tests share the fixed GUIDs below,
// and so the same keys, which is why each test ends by removing what it registered.
// LocalServerClass gives a fully described out-of-process class, while the in-process test fills
// in little and shows what the defaults produce. The last test makes saving fail to see that a
// removal is not reported as done.
constexpr GUID kClass = MakeGuid("{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}");
constexpr GUID kLib = MakeGuid("{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}");
constexpr GUID kApp = MakeGuid("{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}");
const std::string kClassKey = "CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}";

// An empty optional compares unequal to any text, so an EXPECT_EQ on the result also fails when no
// value was found.
std::optional<std::string> Default(const std::string& path) {
    return Key::Open(Hive::ClassesRoot, path).GetString("");
}

ClassRegistration LocalServerClass() {
    ClassRegistration e;
    e.clsid = kClass;
    e.description = "UpdateChecker Class";
    e.progId = "Oskel.UpdateChecker.1";
    e.versionIndependentProgId = "Oskel.UpdateChecker";
    e.server = ClassRegistration::Server::LocalServer;
    e.serverPath = "/opt/kavo/Oskel";
    e.typeLib = kLib;
    e.appId = kApp;
    e.programmable = true;
    return e;
}

TEST(Registration, ClassEntriesAreWrittenAndRemoved) {
    // A stale entry from an older registration goes away.
    ASSERT_TRUE(
        Key::Create(Hive::ClassesRoot, kClassKey + "\\InprocServer32").SetString("", "old"));
    const ClassRegistration e = LocalServerClass();
    ASSERT_EQ(RegisterClassEntries(e), S_OK);
    EXPECT_EQ(Default(kClassKey), "UpdateChecker Class");
    EXPECT_EQ(Default(kClassKey + "\\LocalServer32"), "/opt/kavo/Oskel");
    // Registering as a local server clears the server entry of the other kind, so the class is not
    // left with two competing servers.
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, kClassKey + "\\InprocServer32").valid());
    EXPECT_EQ(Default(kClassKey + "\\ProgID"), "Oskel.UpdateChecker.1");
    EXPECT_EQ(Default(kClassKey + "\\VersionIndependentProgID"), "Oskel.UpdateChecker");
    EXPECT_EQ(Default(kClassKey + "\\TypeLib"), "{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}");
    EXPECT_TRUE(Key::Open(Hive::ClassesRoot, kClassKey + "\\Programmable").valid());
    // AppID is a named value on the class key itself, while ProgID and TypeLib are subkeys holding
    // a default value.
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, kClassKey).GetString("AppID"),
              "{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}");
    EXPECT_EQ(Default("Oskel.UpdateChecker.1\\CLSID"), "{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}");
    EXPECT_EQ(Default("Oskel.UpdateChecker\\CurVer"), "Oskel.UpdateChecker.1");

    ASSERT_EQ(UnregisterClassEntries(e), S_OK);
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, kClassKey).valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "Oskel.UpdateChecker").valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "Oskel.UpdateChecker.1").valid());
    // Removal ends at the class's own key; the CLSID parent is shared with other classes and must
    // survive.
    EXPECT_TRUE(Key::Open(Hive::ClassesRoot, "CLSID").valid());
    // With nothing left to delete, unregistering a class still succeeds.
    EXPECT_EQ(UnregisterClassEntries(e), S_OK);
}

// No server kind is set here, so the default applies: the path goes to InprocServer32, with a
// threading model beside it.
TEST(Registration, InProcessClassKeepsItsThreadingModel) {
    ClassRegistration e;
    e.clsid = kClass;
    e.serverPath = "/opt/kavo/Tovel.so";
    ASSERT_EQ(RegisterClassEntries(e), S_OK);
    const Key server = Key::Open(Hive::ClassesRoot, kClassKey + "\\InprocServer32");
    EXPECT_EQ(server.GetString(""), "/opt/kavo/Tovel.so");
    EXPECT_EQ(server.GetString("ThreadingModel"), "Apartment");
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, kClassKey + "\\ProgID").valid());
    // A ProgID with a backslash would write into another key.
    e.progId = "CLSID\\Evil";
    EXPECT_EQ(RegisterClassEntries(e), SELFREG_E_CLASS);
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\Evil").valid());
    // The description still holds the refused ProgID, yet removal reports success.
    EXPECT_EQ(UnregisterClassEntries(e), S_OK);
}

TEST(Registration, TypeLibraryEntries) {
    TypeLibRegistration lib;
    lib.libid = kLib;
    lib.lcid = 0x409;
    lib.helpText = "Oskel 1.0 Type Library";
    lib.path = "/opt/kavo/Oskel";
    lib.helpDir = "/opt/kavo";
    ASSERT_EQ(RegisterTypeLib(lib), S_OK);
    // The version was left at its default, which gives the key 1.0 and matches the 1, 0 passed for
    // removal. The language subkey is the lcid in hex without a prefix, so 0x409 becomes 409.
    const std::string base = "TypeLib\\{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}\\1.0";
    EXPECT_EQ(Default(base), "Oskel 1.0 Type Library");
    EXPECT_EQ(Default(base + "\\409\\linux"), "/opt/kavo/Oskel");
    EXPECT_EQ(Default(base + "\\HELPDIR"), "/opt/kavo");
    EXPECT_EQ(UnRegisterTypeLib(kLib, 1, 0), S_OK);
    EXPECT_FALSE(
        Key::Open(Hive::ClassesRoot, "TypeLib\\{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}").valid());
    // Unlike a class, a type library that is already gone is an error to remove.
    EXPECT_EQ(UnRegisterTypeLib(kLib, 1, 0), TYPE_E_ELEMENTNOTFOUND);
}

TEST(Registration, RemovalThatCannotBeSavedIsAFailure) {
    const ClassRegistration e = LocalServerClass();
    ASSERT_EQ(RegisterClassEntries(e), S_OK);
    TypeLibRegistration lib;
    lib.libid = kLib;
    ASSERT_EQ(RegisterTypeLib(lib), S_OK);
    {
        // Saving fails until this object goes out of scope, so the removals after the block can
        // succeed.
        test::FileWritesFail failing;
        EXPECT_EQ(UnregisterClassEntries(e), REGDB_E_WRITEREGDB);
        EXPECT_EQ(UnRegisterTypeLib(kLib, 1, 0), REGDB_E_WRITEREGDB);
    }
    EXPECT_TRUE(Key::Open(Hive::ClassesRoot, kClassKey).valid());
    EXPECT_EQ(UnregisterClassEntries(e), S_OK);
    EXPECT_EQ(UnRegisterTypeLib(kLib, 1, 0), S_OK);
}

}  // namespace
}  // namespace kavo::com
