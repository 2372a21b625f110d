/*
 * Exercises how the settings are loaded, saved and handed to the engine, together with the item
 * data file that is loaded and saved along with them. The fixture prepares a user folder inside
 * temporary folders, and the tests seed keys in the ini file, the browser's registry key or the
 * settings object before they load or save. Loading fills both the values and the shared item
 * list; saving writes the keys and, if the list is dirty, the data file. The registry key lies
 * outside the temporary folders, so SetUp deletes it to keep the tests apart.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/CredentialForms.h"
#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/TargetDataFile.h"
#include "tests/support/FileWritesFail.h"

namespace kavo::engine {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

constexpr const char* kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";
// The fixture's data file: one item, so a list of size 1 after a load shows that this file was
// read.
const char kOneItem[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas><item><name>n</name>"
    "<target>http://t.example/</target></item></targetdatas></oskel>";

// The engine side of the settings, recording what it was given.
class FakeEngine : public EngineSettingsTarget {
  public:
    // One entry per call, so a call that was not made differs from one made with 0 or with empty
    // strings.
    std::vector<int> timeOuts;
    struct Proxy {
        std::string host;
        int port;
        std::string user;
        std::string password;
    };
    std::vector<Proxy> proxies;

    void SetTimeOut(int seconds) override { timeOuts.push_back(seconds); }
    void SetDefaultProxy(const std::string& host, int port, const std::string& user,
                         const std::string& password) override {
        proxies.push_back({host, port, user, password});
    }
};

// Starts from a deleted key, so an argument of nullopt leaves its value truly absent and not as an
// earlier case wrote it. A failed ASSERT here returns from this helper only; the calling test goes
// on.
void SetBrowserProxy(std::optional<std::uint32_t> enable, std::optional<std::string> server) {
    registry::Key::Open(registry::Hive::CurrentUser, kInternetSettings).DeleteTree();
    const registry::Key key = registry::Key::Create(registry::Hive::CurrentUser, kInternetSettings);
    ASSERT_TRUE(key);
    if (enable) {
        ASSERT_TRUE(key.SetDword("ProxyEnable", *enable));
    }
    if (server) {
        ASSERT_TRUE(key.SetString("ProxyServer", *server));
    }
}

class OskelSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program / "Default");
        // The Default folder must be filled before Prepare runs, because the user's own data.xml
        // gets its single item from there.
        for (std::string_view name : common::kDefaultFiles) {
            WriteFile(program / "Default" / name, "");
        }
        // Comes after the loop so that no empty file of the same name can replace it.
        WriteFile(program / "Default" / "data.xml", kOneItem);
        WriteFile(program / "root.xml", kTemplate);
        ASSERT_TRUE(folder.Prepare());
        ini = folder.GeneralSettingsFile();
        // The browser proxy is used by default, so one left in the registry would show up in tests
        // that expect none.
        registry::Key::Open(registry::Hive::CurrentUser, kInternetSettings).DeleteTree();
    }

    // Each object starts with unloaded values but shares the fixture's folder, item list and data
    // file. A second Make in a test therefore acts like a restart as far as the values are
    // concerned.
    OskelSettings Make() { return OskelSettings({folder, items, dataFile}); }
    void Set(const std::string& key, const std::string& value) {
        ASSERT_TRUE(profile::WriteString(ini, OskelSettings::kSection, key, value));
    }
    // The fallback text lets a test tell an absent key from one that was written.
    std::string Get(const std::string& key) {
        return profile::GetString(ini, OskelSettings::kSection, key, "<missing>");
    }

    // Members are initialised in the order declared, and that order is needed. The initialiser of
    // folder assigns the new temporary folder to program, which must already be constructed;
    // dataFile then builds its template path from program and is given boxes.
    fs::path program;
    common::UserFolder folder{
        common::UserFolderContext{program = MakeTempDir("program"), "hanako", MakeTempDir("exe")}};
    fs::path ini;
    ItemList items;
    ui::MessageBoxRecorder boxes;
    TargetDataFile dataFile{boxes, program / "root.xml", 9 * 3600};
};

TEST_F(OskelSettingsTest, AnEmptySectionGivesTheDefaultsAndTheDataFileIsLoaded) {
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    const OskelSettingsValues& v = settings.values();
    EXPECT_EQ(v.timeOut, 300);
    EXPECT_TRUE(v.useBrowserProxy);
    EXPECT_EQ(v.proxyHost, "");
    // The port is 0 and not the 8080 of a missing ProxyServerPort key, because the default source
    // is the browser and SetUp has left it without a proxy.
    EXPECT_EQ(v.proxyPort, 0);
    EXPECT_FALSE(v.dblClkOpenUrl);
    EXPECT_EQ(settings.DataFilePath(), folder.Folder() / "data.xml");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->targetUrl, "http://t.example/");
    // Loading fills the list but leaves the flag down; otherwise the next save would rewrite an
    // unchanged file.
    EXPECT_FALSE(items.ItemsDirty());
}

TEST_F(OskelSettingsTest, TheResultIsTheDataFilesAndTheSettingsAreReadAnyway) {
    fs::remove(folder.DataFile());
    Set("TimeOut", "45");
    Set("DblClkOpenUrl", "1");
    OskelSettings settings = Make();
    EXPECT_FALSE(settings.LoadSettings());
    // The missing data file is reported in one message box and makes the load return false.
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(settings.values().timeOut, 45);
    EXPECT_TRUE(settings.values().dblClkOpenUrl);
}

TEST_F(OskelSettingsTest, JunkValuesReadAsZeroAndMissingOnesAsDefaults) {
    Set("TimeOut", "abc");
    Set("UseIEProxy", "0");
    Set("ProxyServerPort", "x12");
    Set("DblClkOpenUrl", "7");
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    // A value without leading digits reads as 0, not as the default of 300. For the flags, a
    // number other than 0 such as 7 counts as set.
    EXPECT_EQ(settings.values().timeOut, 0);
    EXPECT_FALSE(settings.values().useBrowserProxy);
    EXPECT_EQ(settings.values().proxyPort, 0);
    EXPECT_TRUE(settings.values().dblClkOpenUrl);

    // Writing nullopt removes the key. The port then takes its default, which applies only because
    // UseIEProxy is 0 and the own proxy keys are in use.
    ASSERT_TRUE(profile::WriteString(ini, OskelSettings::kSection, std::string("ProxyServerPort"),
                                     std::nullopt));
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(settings.values().proxyPort, 8080);
}

// The junk begins with a zero byte, so its length is passed to std::string; without it the text
// would end at once. The 15 bytes include the literal's closing zero.
TEST_F(OskelSettingsTest, ASettingsFileOfJunkReadsAsDefaultsAndIsSavedOver) {
    // Binary bytes, a line of a megabyte, lines without "=", a broken section header, a value
    // of CP932 bytes: whatever the reader cannot use reads as missing or 0.
    WriteFile(ini, std::string("\x00\xff\xfe\x01 garbage\r\n", 15) + "[Oskel\n=no key\n" +
                       std::string(1 << 20, 'x') + "\n[Oskel]\nTimeOut\nUseIEProxy=\x81\x40\n" +
                       "ProxyServer=" + std::string(600, 'p') + "\nProxyServerPort=-\n");
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    // TimeOut stands on a line without "=", so it counts as missing and gives 300. UseIEProxy has
    // a value but no digits, so it reads as 0 and the own proxy keys apply.
    EXPECT_EQ(settings.values().timeOut, 300);
    EXPECT_FALSE(settings.values().useBrowserProxy);
    // The file holds 600 bytes here; a text value is cut to 499 when read.
    EXPECT_EQ(settings.values().proxyHost, std::string(499, 'p'));
    EXPECT_EQ(settings.values().proxyPort, 0);
    EXPECT_EQ(settings.values().proxyUserName, "");

    settings.values().timeOut = 45;
    ASSERT_TRUE(settings.SaveSettings());
    // A fresh object has to find the 45, which shows that the save lands where the reader looks
    // even in a file that began as junk.
    OskelSettings again = Make();
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.values().timeOut, 45);
    EXPECT_EQ(again.values().proxyHost, std::string(499, 'p'));
}

TEST(BrowserProxy, IsReadFromTheUsersInternetSettings) {
    // The server text is split at its first colon, and the digits right after it form the port:
    // "proxy:3128/" gives "proxy" and 3128, and the per-protocol list gives "http=a.example" and
    // 80. A number too large is held at 2147483647. With 495 + 4 = 499 bytes the text is still
    // accepted, with 500 there is no proxy. Where no host is expected, the port column is a filler
    // and is not compared.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> enable;
        std::optional<std::string> server;
        std::optional<std::string> host;
        int port;
    } cases[] = {
        {"host and port", 1, "proxy.example.jp:8080", "proxy.example.jp", 8080},
        {"disabled", 0, "proxy.example.jp:8080", std::nullopt, 0},
        {"no ProxyEnable", std::nullopt, "proxy.example.jp:8080", std::nullopt, 0},
        {"no colon", 1, "proxy.example.jp", std::nullopt, 0},
        {"empty server", 1, "", std::nullopt, 0},
        {"no server", 1, std::nullopt, std::nullopt, 0},
        {"no digits", 1, "proxy:abc", "proxy", 0},
        {"digits then text", 1, "proxy:3128/", "proxy", 3128},
        {"per-protocol list", 1, "http=a.example:80;https=b.example:443", "http=a.example", 80},
        {"huge port", 1, "proxy:99999999999999", "proxy", 2147483647},
        {"499 bytes", 1, std::string(495, 'h') + ":123", std::string(495, 'h'), 123},
        {"500 bytes", 1, std::string(496, 'h') + ":123", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SetBrowserProxy(c.enable, c.server);
        const std::optional<BrowserProxy> proxy = ReadBrowserProxy();
        // Once both sides agree, c.host is certain to hold a value when it is dereferenced below.
        ASSERT_EQ(proxy.has_value(), c.host.has_value()) << c.name;
        if (proxy) {
            EXPECT_EQ(proxy->host, *c.host) << c.name;
            EXPECT_EQ(proxy->port, c.port) << c.name;
        }
    }
    registry::Key::Open(registry::Hive::CurrentUser, kInternetSettings).DeleteTree();
    EXPECT_FALSE(ReadBrowserProxy().has_value()) << "no key";

    // ProxyEnable written as four binary bytes counts too.
    SetBrowserProxy(std::nullopt, "p:1");
    // The helper wrote no ProxyEnable, so these bytes are its only value; read as a little-endian
    // number they are 1.
    ASSERT_TRUE(registry::Key::Open(registry::Hive::CurrentUser, kInternetSettings)
                    .SetBinary("ProxyEnable", {1, 0, 0, 0}));
    EXPECT_TRUE(ReadBrowserProxy().has_value());
}

TEST_F(OskelSettingsTest, TheBrowserProxyReplacesTheOwnProxyKeys) {
    SetBrowserProxy(1, "cache.example.jp:8080");
    Set("ProxyServer", "own.example");
    Set("ProxyUserName", common::EncodeComplementHex("user"));
    OskelSettings settings = Make();
    // Seeded so that the empty strings below prove an overwrite. The registry supplies only a host
    // and a port, so a load from the browser clears the name and password.
    settings.values().proxyUserName = "old";
    settings.values().proxyPassword = "old";
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(settings.values().proxyHost, "cache.example.jp");
    EXPECT_EQ(settings.values().proxyPort, 8080);
    EXPECT_EQ(settings.values().proxyUserName, "");
    EXPECT_EQ(settings.values().proxyPassword, "");

    // With the browser proxy switched off, the load does not fall back to "own.example"; the host
    // of the previous load is cleared as well.
    SetBrowserProxy(0, "cache.example.jp:8080");
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(settings.values().proxyHost, "");
    EXPECT_EQ(settings.values().proxyPort, 0);
}

TEST_F(OskelSettingsTest, OwnProxyKeysRoundTripWithProtectedPassword) {
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    OskelSettingsValues& v = settings.values();
    v.timeOut = 60;
    // Must be false, since a save leaves the four own proxy keys untouched while the browser proxy
    // is in use.
    v.useBrowserProxy = false;
    v.proxyHost = "proxy.example.jp";
    v.proxyPort = 3128;
    v.proxyUserName = "AB";
    v.proxyPassword = "pass-word";
    v.dblClkOpenUrl = true;
    ASSERT_TRUE(settings.SaveSettings());

    EXPECT_EQ(Get("TimeOut"), "60");
    EXPECT_EQ(Get("UseIEProxy"), "0");
    EXPECT_EQ(Get("ProxyServer"), "proxy.example.jp");
    EXPECT_EQ(Get("ProxyServerPort"), "3128");
    // Each byte is complemented and written as two hex digits: "A" is 0x41 and becomes be, "B" is
    // 0x42 and becomes bd.
    EXPECT_EQ(Get("ProxyUserName"), "bebd");
    EXPECT_EQ(Get("DblClkOpenUrl"), "1");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the value is not compared; the line after it checks that the plain password
    // appears nowhere in the file.
    EXPECT_EQ(Get("ProxyPassword").rfind("KP1:", 0), 0u);
    EXPECT_EQ(ReadFile(ini).find("pass-word"), std::string::npos);

    OskelSettings again = Make();
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.values().proxyHost, "proxy.example.jp");
    EXPECT_EQ(again.values().proxyPort, 3128);
    EXPECT_EQ(again.values().proxyUserName, "AB");
    EXPECT_EQ(again.values().proxyPassword, "pass-word");
    EXPECT_EQ(again.values().timeOut, 60);
    EXPECT_TRUE(again.values().dblClkOpenUrl);
}

TEST_F(OskelSettingsTest, CredentialKeysThatReadEmptyLeaveWhatIsInMemory) {
    struct Case {
        const char* name;
        std::optional<std::string> userName;
        std::string expectedUser;
        std::string expectedPassword;
    } cases[] = {
        // Empty name: nothing is read, both stay.
        {"empty user name", "", "mem-user", "mem-pass"},
        {"missing user name", std::nullopt, "mem-user", "mem-pass"},
        // Odd number of digits: the name reads empty and the password is not read.
        {"odd digits", "beb", "", "mem-pass"},
        {"older hex password", common::EncodeComplementHex("u"), "u", "file-pass"},
    };
    // Needed for the name and password keys to be read at all; the browser source would clear both
    // fields.
    Set("UseIEProxy", "0");
    // Stored in the complement hex form, without the "KP1:" prefix that a save writes, to show
    // that a load accepts both.
    Set("ProxyPassword", common::EncodeComplementHex("file-pass"));
    for (const Case& c : cases) {
        ASSERT_TRUE(profile::WriteString(ini, OskelSettings::kSection, std::string("ProxyUserName"),
                                         c.userName));
        OskelSettings settings = Make();
        // Known values in memory before the load show which fields it replaced and which it left
        // alone.
        settings.values().proxyUserName = "mem-user";
        settings.values().proxyPassword = "mem-pass";
        ASSERT_TRUE(settings.LoadSettings()) << c.name;
        EXPECT_EQ(settings.values().proxyUserName, c.expectedUser) << c.name;
        EXPECT_EQ(settings.values().proxyPassword, c.expectedPassword) << c.name;
    }
}

TEST_F(OskelSettingsTest, SavingWithTheBrowserProxyKeepsTheFourProxyKeys) {
    Set("ProxyServer", "kept.example");
    Set("ProxyServerPort", "1");
    Set("ProxyUserName", "9e");
    Set("ProxyPassword", "KP1:kept");
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    // UseIEProxy is absent and so defaults to on. A host that is only in memory must then not
    // reach the file, where the user's own keys wait until the browser proxy is turned off.
    settings.values().proxyHost = "other";
    ASSERT_TRUE(settings.SaveSettings());
    EXPECT_EQ(Get("UseIEProxy"), "1");
    EXPECT_EQ(Get("ProxyServer"), "kept.example");
    EXPECT_EQ(Get("ProxyServerPort"), "1");
    EXPECT_EQ(Get("ProxyUserName"), "9e");
    EXPECT_EQ(Get("ProxyPassword"), "KP1:kept");
}

TEST_F(OskelSettingsTest, TheDataFileIsSavedOnlyWhenItemsChanged) {
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    const std::string before = ReadFile(folder.DataFile());
    // The list is clean straight after a load, so this save must leave the data file byte for byte
    // as it was.
    ASSERT_TRUE(settings.SaveSettings());
    EXPECT_EQ(ReadFile(folder.DataFile()), before);

    TargetItemRef item = MakeTargetItem();
    item->name = "NHK";
    item->targetUrl = "https://www3.nhk.or.jp/news/";
    items.Append(item);
    ASSERT_TRUE(items.ItemsDirty());
    ASSERT_TRUE(settings.SaveSettings());
    // A successful save lowers the flag, so the same change is not written twice.
    EXPECT_FALSE(items.ItemsDirty());
    EXPECT_NE(ReadFile(folder.DataFile()).find("https://www3.nhk.or.jp/news/"), std::string::npos);

    // A failing save is the result; the settings keys are written all the same.
    fs::remove(program / "root.xml");
    // The template is gone, so the data file cannot be saved. The flag is raised by hand because
    // the last save lowered it, and it stays up after the failure so that a later save tries
    // again.
    items.SetItemsDirty();
    settings.values().timeOut = 99;
    EXPECT_FALSE(settings.SaveSettings());
    EXPECT_TRUE(items.ItemsDirty());
    EXPECT_EQ(Get("TimeOut"), "99");
}

TEST_F(OskelSettingsTest, KeysThatCannotBeWrittenFailTheSave) {
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    settings.values().timeOut = 77;
    {
        // Writes fail for as long as this object lives; the braces end it before the second save,
        // which then succeeds with the values still in memory.
        kavo::test::FileWritesFail failing;
        EXPECT_FALSE(settings.SaveSettings());
    }
    EXPECT_NE(Get("TimeOut"), "77");
    EXPECT_TRUE(settings.SaveSettings());
    EXPECT_EQ(Get("TimeOut"), "77");
}

TEST_F(OskelSettingsTest, AttachEngineHandsOverTimeOutAndTheProxyWhenThereIsOne) {
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    FakeEngine noProxy;
    settings.AttachEngine(&noProxy);
    // No browser proxy is set, so the host is empty and the engine is given the time-out alone.
    EXPECT_EQ(noProxy.timeOuts, std::vector<int>{300});
    EXPECT_TRUE(noProxy.proxies.empty());
    EXPECT_EQ(settings.Engine(), &noProxy);

    // The values go in by position: time-out, browser flag, host, port, user name, password and a
    // last flag. Reordering the fields would change what is set here.
    settings.values() = {120, false, "proxy.example.jp", 8080, "user", "pw", false};
    FakeEngine withProxy;
    settings.AttachEngine(&withProxy);
    ASSERT_EQ(withProxy.proxies.size(), 1u);
    EXPECT_EQ(withProxy.timeOuts, std::vector<int>{120});
    EXPECT_EQ(withProxy.proxies[0].host, "proxy.example.jp");
    EXPECT_EQ(withProxy.proxies[0].port, 8080);
    EXPECT_EQ(withProxy.proxies[0].user, "user");
    EXPECT_EQ(withProxy.proxies[0].password, "pw");

    // Later changes reach the engine only through another attach.
    settings.values().timeOut = 30;
    EXPECT_EQ(withProxy.timeOuts.size(), 1u);
    // Passing null detaches the engine, which receives no further call. The fake engines live on
    // the stack, so the settings hold them without owning them.
    settings.AttachEngine(nullptr);
    EXPECT_EQ(settings.Engine(), nullptr);
    EXPECT_EQ(withProxy.timeOuts.size(), 1u);
}

TEST_F(OskelSettingsTest, HttpsAndNotifyKeysAreWrittenOnlyOnceTheyLeaveTheirDefaults) {
    OskelSettings settings = Make();
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_FALSE(settings.values().checkHttps);
    EXPECT_TRUE(settings.values().notify);
    ASSERT_TRUE(settings.SaveSettings());
    // Both values equal their defaults and neither key exists yet, so the save adds neither.
    EXPECT_EQ(Get("CheckHttps"), "<missing>");
    EXPECT_EQ(Get("Notify"), "<missing>");

    settings.values().checkHttps = true;
    settings.values().notify = false;
    ASSERT_TRUE(settings.SaveSettings());
    EXPECT_EQ(Get("CheckHttps"), "1");
    EXPECT_EQ(Get("Notify"), "0");
    // Back at the defaults, the keys that exist say so.
    settings.values().checkHttps = false;
    settings.values().notify = true;
    ASSERT_TRUE(settings.SaveSettings());
    // The keys exist now, so the defaults are written out. Skipping them would leave the old 1 and
    // 0 in the file, and the next load would bring those choices back.
    EXPECT_EQ(Get("CheckHttps"), "0");
    EXPECT_EQ(Get("Notify"), "1");
    Set("CheckHttps", "1");
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_TRUE(settings.values().checkHttps);
}

}  // namespace
}  // namespace kavo::engine
