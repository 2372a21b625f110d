// regsvr32 on Pellis.so writes the bar's class, category and initial height, and /u removes
// exactly that.
#include <gtest/gtest.h>

#include "platform/browser/band/BandInterfaces.h"
#include "platform/browser/band/ComponentCategories.h"
#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"
#include "tests/windowlist/WindowListTestSupport.h"
#include "windowlist/PellisIds.h"

namespace kavo::test {
namespace {

using registry::Hive;
using registry::Key;

// The same class id gives the paths in both hives, so a changed id moves every check below with
// it.
const std::string kClassKey = "CLSID\\" + com::GuidToString(windowlist::CLSID_Lirra);
const std::string kBarKey = "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\" +
                            com::GuidToString(windowlist::CLSID_Lirra);

TEST(RegistrationTest, RegisterWritesTheBarAndUnregisterRemovesIt) {
    // A second bar's entry beside ours, under the same parent key. It is made before registration
    // so that the last check can tell whether unregistering takes away more than its own key.
    const Key other = Key::Create(Hive::CurrentUser,
                                  "Software\\Microsoft\\Internet Explorer\\Explorer "
                                  "Bars\\{00000000-0000-0000-0000-000000000001}");
    ASSERT_TRUE(other.SetString("Keep", "me"));
    ASSERT_EQ(RunRegsvr32(), 0);

    const Key cls = Key::Open(Hive::ClassesRoot, kClassKey);
    ASSERT_TRUE(cls.valid());
    EXPECT_EQ(cls.GetString(""), "Pellis [Tovel] (&P)");
    const Key server = Key::Open(Hive::ClassesRoot, kClassKey + "\\InprocServer32");
    EXPECT_EQ(server.GetString(""), std::string(KAVO_PELLIS_LIBRARY));
    EXPECT_EQ(server.GetString("ThreadingModel"), "Apartment");
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, kClassKey + "\\ProgID").GetString(""), "Pellis.Lirra.1");
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, kClassKey + "\\VersionIndependentProgID").GetString(""),
              "Pellis.Lirra");
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, "Pellis.Lirra\\CurVer").GetString(""), "Pellis.Lirra.1");
    EXPECT_TRUE(Key::Open(Hive::ClassesRoot, kClassKey + "\\TypeLib").valid());
    // The whole vector is compared, so a further class left in the category fails this as much as
    // a missing one.
    EXPECT_EQ(browser::ClassesOfCategory(browser::CATID_CommBand),
              std::vector<com::GUID>{windowlist::CLSID_Lirra});
    // Eight bytes, low byte first: 30, 0, 0, 0 is the height 30, and the second four bytes are
    // zero.
    EXPECT_EQ(Key::Open(Hive::CurrentUser, kBarKey).GetBinary("BarSize"),
              (std::vector<std::uint8_t>{30, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_EQ(RunRegsvr32(true), 0);
    // The server, ProgID and TypeLib keys read above lie below this one, so its absence covers
    // them; the two "Pellis.Lirra" names are separate roots and are looked up on their own.
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, kClassKey).valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "Pellis.Lirra").valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "Pellis.Lirra.1").valid());
    EXPECT_TRUE(browser::ClassesOfCategory(browser::CATID_CommBand).empty());
    EXPECT_FALSE(Key::Open(Hive::CurrentUser, kBarKey).valid());
    // The neighbour still holds its value, so the shared parent key was not deleted as a whole.
    EXPECT_EQ(other.GetString("Keep"), "me");
}

}  // namespace
}  // namespace kavo::test
