// The files that ship in the program folder: the "Default" folder every user folder is filled
// from, and the data file's template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "platform/com/Bstr.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/xml/XmlDocument.h"
#include "server/engine/AllowList.h"
#include "server/engine/ItemList.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

std::u16string W(const char* utf8) {
    return text::AnsiToWide(text::FromUtf8(utf8));
}

class DefaultFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("KAVO_PROGRAM_DIR");
        ASSERT_NE(dir, nullptr) << "run by CTest, which names the build's program folder";
        built = dir;
        ASSERT_TRUE(fs::is_directory(built / "Default"))
            << "the build installs Default/ into " << built << " (target kavo_default_files)";
    }
    fs::path Default(std::string_view name) const { return built / "Default" / name; }

    fs::path built;
};

TEST_F(DefaultFilesTest, TheProgramFolderHoldsTheSixFilesAndTheTemplate) {
    for (std::string_view name : common::kDefaultFiles) {
        ASSERT_TRUE(fs::is_regular_file(Default(name))) << name;
        // Every file is CP932 text, as the programs read it.
        std::string utf8;
        EXPECT_TRUE(text::TryToUtf8(ReadFile(Default(name)), utf8)) << name;
    }
    const std::string root = ReadFile(built / "root.xml");
    EXPECT_EQ(root.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u);
    xml::Document doc;
    ASSERT_TRUE(doc.Load(built / "root.xml"));
    EXPECT_EQ(doc.DocumentElement().TagName(), u"oskel");
}

TEST_F(DefaultFilesTest, ACopyOfTheProgramFolderFillsANewUsersFolder) {
    const fs::path program = test::MakeTempDir("program");
    fs::copy(built / "Default", program / "Default", fs::copy_options::recursive);
    fs::copy_file(built / "root.xml", program / "root.xml");
    common::UserFolder folder({program, "yamada", test::MakeTempDir("exe")});
    ASSERT_TRUE(folder.Prepare());
    for (std::string_view name : common::kDefaultFiles) {
        EXPECT_EQ(ReadFile(folder.Folder() / name), ReadFile(Default(name))) << name;
    }
    // The status page's stylesheet is the program's: a changed one replaces the user's copy.
    const fs::path stylesheet = folder.Folder() / common::kStatusStylesheet;
    EXPECT_EQ(ReadFile(stylesheet), ReadFile(Default(common::kStatusStylesheet)));
    test::WriteFile(program / "Default" / common::kStatusStylesheet, "<newer/>");
    ASSERT_TRUE(folder.Prepare());
    EXPECT_EQ(ReadFile(stylesheet), "<newer/>");
    // The data file names it, so the browser shows the data as a table.
    EXPECT_NE(ReadFile(folder.Folder() / "data.xml")
                  .find("<?xml-stylesheet type=\"text/xsl\" href=\"status.xsl\"?>"),
              std::string::npos);
}

TEST_F(DefaultFilesTest, TheSampleItemsLoadAndSurviveASave) {
    ui::MessageBoxRecorder boxes;
    TargetDataFile file(boxes, built / "root.xml", 9 * 3600);
    ItemList items;
    ASSERT_TRUE(file.Load(Default("data.xml"), items)) << boxes.last().text;
    ASSERT_GE(items.size(), 3u);
    for (const TargetItemRef& item : items) {
        EXPECT_FALSE(item->name.empty());
        // The checker fetches plain http only; other pages are kept as unchecked bookmarks.
        if (item->targetUrl.rfind("http://", 0) == 0) {
            EXPECT_NE(item->checkState.checkMethods, 0) << item->name;
            EXPECT_GT(item->interval, 0) << item->name;
            EXPECT_EQ(item->status, ItemStatus::Unchecked) << item->name;
        } else {
            EXPECT_EQ(item->targetUrl.rfind("https://", 0), 0u) << item->name;
            EXPECT_EQ(item->checkState.checkMethods, 0) << item->name;
            EXPECT_EQ(item->interval, 0) << item->name;
        }
    }
    EXPECT_EQ(text::AnsiToWide(items[0]->name), W("阿部寛のホームページ"));

    const fs::path saved = test::MakeTempDir("saved") / "data.xml";
    items.SetItemsDirty();
    ASSERT_TRUE(file.Save(saved, items));
    ItemList back;
    ASSERT_TRUE(file.Load(saved, back));
    ASSERT_EQ(back.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(*back[i], *items[i]) << items[i]->name;
    }
}

TEST_F(DefaultFilesTest, TheSearchEngineListIsWellFormedAndComplete) {
    xml::Document doc;
    ASSERT_TRUE(doc.Load(Default("SearchEngine.xml")));
    ASSERT_TRUE(doc.SelectSingleNode(u"searchengine"));
    std::set<std::u16string> keys;
    std::set<std::u16string> names;
    const std::set<std::u16string> codes = {u"SJIS", u"UTF8", u"EUC", u"JIS"};
    int count = 0;
    for (const char* path : {"searchengine/item", "searchengine/search/item"}) {
        for (const xml::Node& item : doc.SelectNodes(com::Utf8ToUtf16(path))) {
            ++count;
            const xml::Node name = item.SelectSingleNode(u"name");
            const xml::Node href = item.SelectSingleNode(u"href");
            ASSERT_TRUE(name && href);
            EXPECT_FALSE(name.Text().empty());
            names.insert(name.Text());
            // Web engines are told from script engines by "http://"; the sites move the request
            // on to https themselves.
            EXPECT_EQ(href.Text().rfind(u"http://", 0), 0u);
            EXPECT_NE(item.SelectSingleNode(u"arg").Text().find(u"#WORD#"), std::u16string::npos);
            EXPECT_TRUE(codes.count(item.SelectSingleNode(u"code").Text()));
            const std::u16string key = item.SelectSingleNode(u"key").Text();
            EXPECT_EQ(key.size(), 1u);
            EXPECT_TRUE(keys.insert(key).second) << "shortcut keys are unique";
        }
    }
    EXPECT_GE(count, 8);
    for (const char* expected : {"Google", "Yahoo! JAPAN", "Bing", "ウィキペディア日本語版",
                                 "Amazon.co.jp", "楽天市場", "goo辞書"}) {
        EXPECT_TRUE(names.count(W(expected))) << expected;
    }
    for (const xml::Node& group : doc.SelectNodes(u"searchengine/search")) {
        EXPECT_FALSE(group.Attribute(u"class").value_or(u"").empty());
    }
}

TEST_F(DefaultFilesTest, TheSettingsFilesHoldTheirDefaults) {
    const fs::path tovel = Default("Tovel.ini");
    EXPECT_EQ(profile::GetInt(tovel, "General", "DenyAds", -1), 1);
    EXPECT_EQ(profile::GetInt(tovel, "General", "KillDialog", -1), 1);
    EXPECT_EQ(profile::GetInt(tovel, "Mouse", "Use", -1), 0);
    EXPECT_EQ(profile::GetInt(tovel, "Oskel", "Use", -1), 1);
    EXPECT_EQ(profile::GetInt(tovel, "Oskel", "TimeOut", -1), 300);
    EXPECT_EQ(profile::GetInt(tovel, "Oskel", "UseIEProxy", -1), 1);

    // Example filters, every one off.
    const fs::path filters = Default("HtmlFilter.ini");
    int filterCount = 0;
    for (const std::string& section : profile::SectionNames(filters)) {
        ASSERT_EQ(section.rfind("Filter", 0), 0u) << section;
        ++filterCount;
        EXPECT_NE(profile::GetString(filters, section, "Pattern", ""), "");
        EXPECT_EQ(profile::GetInt(filters, section, "Apply", 1), 0) << section;
    }
    EXPECT_GE(filterCount, 1);

    // No stored logins.
    EXPECT_TRUE(profile::SectionNames(Default("Password.ini")).empty());

    // The allow list's comments are no patterns; its examples are.
    AllowList allow(Default("AllowUrl.txt"));
    allow.Load();
    EXPECT_EQ(allow.size(), 3u);
    EXPECT_TRUE(allow.IsAllowed("https://accounts.google.com/o/oauth2/auth?x=1"));
    EXPECT_FALSE(allow.IsAllowed("http://www.example.jp/index.html"));
}

}  // namespace
}  // namespace kavo::engine
