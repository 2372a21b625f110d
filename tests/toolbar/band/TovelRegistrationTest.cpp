// regsvr32 on Tovel.so writes the band's Toolbar entry, the four classes with their ProgIDs, the
// type library and the browser's button; regsvr32 /u takes all of it away again.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"

namespace {

using kavo::registry::Hive;
using kavo::registry::Key;

const std::string kBand = "{81F4C0E5-A6B3-47D2-9C18-E5B0723D4F96}";
const std::string kLib = "{B2E97D35-6A18-4C0F-9E74-3F51A8C0D6E9}";

struct ClassCase {
    const char* clsid;
    const char* progId;
    const char* description;
};
const ClassCase kClasses[] = {
    {"{81F4C0E5-A6B3-47D2-9C18-E5B0723D4F96}", "Tovel.KavoKavo", "Tovel"},
    {"{4B7A9D06-E3C1-4F28-B5A4-16D9E80C3F72}", "Tovel.KavoScript", "KavoScript Class"},
    {"{F9260CB8-15D7-4E3A-8B49-C07E2A65D1B3}", "Tovel.DocEventSink", "DocEventSink Class"},
    {"{37C5E1A4-8D02-4B96-A73F-D4E9016BC258}", "Tovel.KavoSearchHook", "KavoSearchHook Class"},
};

int Regsvr32(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(KAVO_REGSVR32), args);
    if (!process.waitForFinished(30000)) {
        return -1;
    }
    return process.exitCode();
}

std::string Str(Hive hive, const std::string& path, const std::string& name = {}) {
    return Key::Open(hive, path).GetString(name).value_or("<missing>");
}

TEST(TovelRegistrationTest, Regsvr32WritesEveryEntryAndUnregisterRemovesThem) {
    const std::string module = KAVO_TOVEL;
    ASSERT_EQ(Regsvr32({QStringLiteral("/s"), QString::fromStdString(module)}), 0);

    const Key toolbar =
        Key::Open(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar");
    ASSERT_TRUE(toolbar.valid());
    EXPECT_EQ(toolbar.GetBinary(kBand), std::vector<std::uint8_t>{});

    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.progId);
        const std::string cls = std::string("CLSID\\") + c.clsid;
        const std::string versioned = std::string(c.progId) + ".1";
        EXPECT_EQ(Str(Hive::ClassesRoot, cls), c.description);
        EXPECT_EQ(Str(Hive::ClassesRoot, cls + "\\InprocServer32"), module);
        EXPECT_EQ(Str(Hive::ClassesRoot, cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(Str(Hive::ClassesRoot, cls + "\\ProgID"), versioned);
        EXPECT_EQ(Str(Hive::ClassesRoot, cls + "\\VersionIndependentProgID"), c.progId);
        EXPECT_EQ(Str(Hive::ClassesRoot, cls + "\\TypeLib"), kLib);
        EXPECT_TRUE(Key::Open(Hive::ClassesRoot, cls + "\\Programmable").valid());
        EXPECT_EQ(Str(Hive::ClassesRoot, versioned), c.description);
        EXPECT_EQ(Str(Hive::ClassesRoot, versioned + "\\CLSID"), c.clsid);
        EXPECT_EQ(Str(Hive::ClassesRoot, c.progId), c.description);
        EXPECT_EQ(Str(Hive::ClassesRoot, std::string(c.progId) + "\\CurVer"), versioned);
    }
    // "Tovel 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ" in CP932.
    EXPECT_EQ(Str(Hive::ClassesRoot, "TypeLib\\" + kLib + "\\1.0"),
              "Tovel 1.0 \xC0\xB2\xCC\xDF \xD7\xB2\xCC\xDE\xD7\xD8");

    const std::string button = "Software\\Microsoft\\Internet Explorer\\Extensions\\" + kBand;
    const std::pair<const char*, std::string> values[] = {
        {"", "Tovel"},
        {"BandClsid", kBand},
        {"ButtonText", "Tovel"},
        {"Clsid", "{E0DD6CAB-2D10-11D2-8F1A-0000F87ABD16}"},
        {"Default Visible", "Yes"},
        {"MenuStatusBar", "Tovel"},
        {"MenuText", "Tovel"},
        {"Icon", module + ",202"},
        {"HotIcon", module + ",202"},
    };
    for (const auto& [name, value] : values) {
        EXPECT_EQ(Str(Hive::LocalMachine, button, name), value) << name;
    }

    // The address-bar search hook is switched on in place of the browser's own.
    const std::string hooksPath = "Software\\Microsoft\\Internet Explorer\\UrlSearchHooks";
    const std::string ownHook = kClasses[3].clsid;
    const std::string browserHook = "{CFBFAE00-17A6-11D0-99CB-00C04FD64497}";
    const Key hooks = Key::Open(Hive::CurrentUser, hooksPath);
    EXPECT_EQ(hooks.GetBinary(ownHook), std::vector<std::uint8_t>{});
    EXPECT_FALSE(hooks.HasValue(browserHook));

    ASSERT_EQ(
        Regsvr32({QStringLiteral("/u"), QStringLiteral("/s"), QString::fromStdString(module)}), 0);
    EXPECT_FALSE(hooks.HasValue(ownHook));
    EXPECT_EQ(hooks.GetBinary(browserHook), std::vector<std::uint8_t>{});
    EXPECT_FALSE(toolbar.HasValue(kBand));
    EXPECT_TRUE(toolbar.Exists());
    EXPECT_FALSE(Key::Open(Hive::LocalMachine, button).valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "TypeLib\\" + kLib).valid());
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.progId);
        EXPECT_FALSE(Key::Open(Hive::ClassesRoot, std::string("CLSID\\") + c.clsid).valid());
        EXPECT_FALSE(Key::Open(Hive::ClassesRoot, c.progId).valid());
        EXPECT_FALSE(Key::Open(Hive::ClassesRoot, std::string(c.progId) + ".1").valid());
    }
}

}  // namespace
