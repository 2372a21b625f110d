#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "harness/TestEnvironment.h"
#include "platform/inet/UrlCache.h"

namespace kavo::inet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::set<std::string> FilesEndingWith(const fs::path& dir, const std::string& suffix) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().ends_with(suffix)) {
            out.insert(e.path().filename().string());
        }
    }
    return out;
}

TEST(UrlCache, DefaultFolderIsInThePlatformFolder) {
    EXPECT_EQ(DefaultUrlCacheDir(), fs::path(std::getenv("KAVO_PLATFORM_DIR")) / "UrlCache");
}

TEST(UrlCache, PutThenFindUnderEquivalentUrl) {
    UrlCache cache(test::MakeTempDir("cache"));
    const sys_seconds modified = sys_days(2024y / March / 1) + 10h;
    const std::string content("<html>\x83\x65\x83\x58\x83\x67\0tail</html>", 25);
    auto before = floor<seconds>(system_clock::now());
    ASSERT_TRUE(cache.PutEntry("http://Example.COM/a/./page.html#top", content, modified));

    std::optional<UrlCacheEntry> entry = cache.FindEntry("HTTP://example.com/a/page.html");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, "http://example.com/a/page.html");
    EXPECT_EQ(entry->lastModified, modified);
    EXPECT_EQ(entry->size, content.size());
    EXPECT_GE(entry->written, before);
    EXPECT_LE(entry->written, floor<seconds>(system_clock::now()));
    EXPECT_EQ(test::ReadFile(entry->contentPath), content);
    EXPECT_EQ(cache.ReadContent(*entry), content);

    EXPECT_FALSE(cache.FindEntry("http://example.com/a/other.html"));
    EXPECT_FALSE(cache.FindEntry("http://example.com/a/page.html?x"));
}

TEST(UrlCache, NoLastModifiedAndEmptyContent) {
    UrlCache cache(test::MakeTempDir("cache"));
    ASSERT_TRUE(cache.PutEntry("http://h/empty", ""));
    std::optional<UrlCacheEntry> entry = cache.FindEntry("http://h/empty");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->lastModified);
    EXPECT_EQ(entry->size, 0u);
    EXPECT_EQ(cache.ReadContent(*entry), "");
}

TEST(UrlCache, ReplaceKeepsOneContentFileAndDeleteRemovesBoth) {
    fs::path dir = test::MakeTempDir("cache");
    UrlCache cache(dir);
    ASSERT_TRUE(cache.PutEntry("http://h/p", "first"));
    ASSERT_TRUE(cache.PutEntry("http://h/p", "second, longer"));
    std::optional<UrlCacheEntry> entry = cache.FindEntry("http://h/p");
    ASSERT_TRUE(entry);
    EXPECT_EQ(cache.ReadContent(*entry), "second, longer");
    EXPECT_EQ(FilesEndingWith(dir, ".body").size(), 1u);

    EXPECT_TRUE(cache.DeleteEntry("http://h/p"));
    EXPECT_FALSE(cache.FindEntry("http://h/p"));
    EXPECT_FALSE(cache.ReadContent(*entry));
    EXPECT_TRUE(FilesEndingWith(dir, ".body").empty());
    EXPECT_TRUE(FilesEndingWith(dir, ".entry").empty());
    EXPECT_FALSE(cache.DeleteEntry("http://h/p"));
}

TEST(UrlCache, RejectsRelativeUrlsAndMissingStore) {
    UrlCache cache(test::MakeTempDir("cache") / "not-yet");
    EXPECT_FALSE(cache.FindEntry("http://h/"));
    EXPECT_FALSE(cache.DeleteEntry("http://h/"));
    EXPECT_FALSE(cache.PutEntry("relative/page.html", "x"));
    EXPECT_TRUE(cache.PutEntry("http://h/", "x"));  // creates the folder
    EXPECT_FALSE(cache.FindEntry("relative/page.html"));
}

TEST(UrlCache, SizeCapDropsOldestEntries) {
    fs::path dir = test::MakeTempDir("cache");
    UrlCache cache(dir, 10);
    EXPECT_FALSE(cache.PutEntry("http://h/big", "01234567890"));
    ASSERT_TRUE(cache.PutEntry("http://h/a", "aaaaaa"));
    ASSERT_TRUE(cache.PutEntry("http://h/b", "bbbbbb"));
    EXPECT_FALSE(cache.FindEntry("http://h/a"));
    ASSERT_TRUE(cache.FindEntry("http://h/b"));
    ASSERT_TRUE(cache.PutEntry("http://h/c", "cccc"));
    EXPECT_TRUE(cache.FindEntry("http://h/b"));
    EXPECT_TRUE(cache.FindEntry("http://h/c"));
    EXPECT_EQ(FilesEndingWith(dir, ".body").size(), 2u);
}

TEST(UrlCache, PutEntryFileMovesTheFileIn) {
    fs::path dir = test::MakeTempDir("cache");
    fs::path source = test::MakeTempDir("download") / "file.bin";
    test::WriteFile(source, "downloaded bytes");
    UrlCache cache(dir);
    ASSERT_TRUE(cache.PutEntryFile("http://h/file.bin", source, sys_seconds(seconds(1000))));
    EXPECT_FALSE(fs::exists(source));
    std::optional<UrlCacheEntry> entry = cache.FindEntry("http://h/file.bin");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->contentPath.parent_path(), dir);
    EXPECT_EQ(cache.ReadContent(*entry), "downloaded bytes");
    EXPECT_FALSE(cache.PutEntryFile("http://h/missing", dir / "no-such-file"));
}

TEST(UrlCache, DamagedRecordsReadAsMisses) {
    fs::path dir = test::MakeTempDir("cache");
    UrlCache cache(dir);
    ASSERT_TRUE(cache.PutEntry("http://h/p", "content"));
    std::string record = *FilesEndingWith(dir, ".entry").begin();
    std::string good = test::ReadFile(dir / record);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const std::string& damaged :
         {std::string(), std::string("garbage"), good.substr(0, good.size() / 2),
          replaced("size ", "size -"), replaced("size ", "size x"),
          replaced("content ", "content ../"), replaced("content ", "content /etc/"),
          replaced("url http://h/p", "url http://h/q"), std::string(100000, 'x')}) {
        test::WriteFile(dir / record, damaged);
        EXPECT_FALSE(cache.FindEntry("http://h/p")) << damaged.substr(0, 200);
    }
    // Content cut short by something outside the store.
    test::WriteFile(dir / record, good);
    std::optional<UrlCacheEntry> entry = cache.FindEntry("http://h/p");
    ASSERT_TRUE(entry);
    test::WriteFile(entry->contentPath, "cont");
    EXPECT_FALSE(cache.ReadContent(*entry));
    // A fresh put repairs the entry.
    ASSERT_TRUE(cache.PutEntry("http://h/p", "fresh"));
    EXPECT_EQ(cache.ReadContent(*cache.FindEntry("http://h/p")), "fresh");
}

TEST(UrlCache, ProcessesWritingAtOnceLeaveConsistentEntries) {
    fs::path dir = test::MakeTempDir("cache");
    constexpr int kProcesses = 4;
    constexpr int kPuts = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            UrlCache cache(dir);
            bool ok = true;
            for (int i = 0; i < kPuts; ++i) {
                std::string content = "process " + std::to_string(p) + " put " + std::to_string(i);
                ok = cache.PutEntry("http://h/shared", content) && ok;
                ok = cache.PutEntry("http://h/own" + std::to_string(p), content) && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    UrlCache reader(dir);
    int seen = 0;
    for (int i = 0; i < 200; ++i) {
        if (std::optional<UrlCacheEntry> e = reader.FindEntry("http://h/shared")) {
            // A content file may vanish under a reader, but what is read is always whole.
            if (std::optional<std::string> c = reader.ReadContent(*e)) {
                EXPECT_EQ(c->rfind("process ", 0), 0u) << *c;
                ++seen;
            }
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::optional<UrlCacheEntry> e = reader.FindEntry("http://h/own" + std::to_string(p));
        ASSERT_TRUE(e);
        EXPECT_EQ(reader.ReadContent(*e),
                  "process " + std::to_string(p) + " put " + std::to_string(kPuts - 1));
    }
    EXPECT_TRUE(reader.FindEntry("http://h/shared"));
    EXPECT_EQ(FilesEndingWith(dir, ".body").size(), static_cast<std::size_t>(kProcesses + 1));
}

}  // namespace
}  // namespace kavo::inet
