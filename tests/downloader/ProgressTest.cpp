/*
 * Checks how a download's progress is put into words and numbers, how a file name is cut out of an
 * address, and how cookie lines are taken from the environment. The display cases run on a clock
 * kept in a local variable, so time passes by an addition and not by sleeping. Begin sets the
 * starting point, and each later Update is judged by the time and bytes since then, so the order
 * of these calls matters. Texts come out in CP932 and are turned into UTF-8 before they meet the
 * Japanese literals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "downloader/HandedCookies.h"
#include "downloader/ProgressDisplay.h"
#include "downloader/ProgressText.h"
#include "platform/text/AnsiText.h"

namespace kavo::downloader {
namespace {

std::string U(const std::string& cp932) {
    return text::ToUtf8(cp932);
}

TEST(FileNameFromAddress, TakesTheLastPathPartAndKeepsItInsideTheFolder) {
    struct Case {
        const char* name;
        std::string address;
        std::string expected;
    } cases[] = {
        {"query and fragment cut", "http://h/dir/file.zip?x=1#top", "file.zip"},
        {"fragment before query", "http://h/a.txt#x?y", "a.txt"},
        {"address ends with a slash", "http://h/dir/", ""},
        {"dot dot", "http://h/a/..", ""},
        {"single dot", "http://h/a/.", ""},
        {"control bytes and backslash dropped", "http://h/a\x01\\b\x7f.c", "ab.c"},
        {"the last slash counts, in the query too", "http://h/get.cgi?f=a/b", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameFromAddress(c.address), c.expected) << c.name;
    }
    // A name of 400 characters is cut to exactly kMaxFileName, not refused.
    const std::string longName(400, 'n');
    EXPECT_EQ(FileNameFromAddress("http://h/" + longName).size(), kMaxFileName);
}

TEST(ProgressText, RemainingTimeAndRate) {
    // 90 * 2048 bytes at 2048 a second leave 90 seconds, split into minutes and seconds.
    EXPECT_EQ(U(RemainingText(0, 90 * 2048, 2048)), "1 分 30 秒 (2KB/sec)");
    EXPECT_EQ(U(RemainingText(1000, 60 * 1000, 1000)), "59 秒 (1000Byte/sec)");
    // Without a total, or with a rate of 0, no time can be worked out, so the text says unknown
    // but still gives the rate.
    EXPECT_EQ(U(RemainingText(5000, 0, 300)), "不明 (300Byte/sec)");
    EXPECT_EQ(U(RemainingText(5000, 9000, 0)), "不明 (0Byte/sec)");
    // More received than announced: nothing left, not an underflow.
    EXPECT_EQ(U(RemainingText(9000, 5000, 100)), "0 秒 (100Byte/sec)");
}

TEST(ProgressText, SizesAndStatus) {
    EXPECT_EQ(U(FormatByteSize(532)), "532 バイト");
    // 1331 / 1024 is 1.2998: three digits are kept and the rest is cut, not rounded up to 1.30.
    EXPECT_EQ(FormatByteSize(1331), "1.29 KB");
    EXPECT_EQ(FormatByteSize(13 * 1024 * 1024 + 1), "13.0 MB");
    EXPECT_EQ(FormatByteSize(130ull * 1024 * 1024 * 1024), "130 GB");
    EXPECT_EQ(U(StatusText(512, 2048)), "2.00 KB 中 512 バイト DL完了 (25.0%)");
    EXPECT_EQ(U(StatusText(512, 0)), "512 バイト DL完了 (ファイルサイズ不明)");
    EXPECT_EQ(ProgressCaption(512, 2048, "f.zip"), "25% f.zip");
    EXPECT_EQ(ProgressCaption(512, 0, "f.zip"), "f.zip");
}

TEST(ProgressDisplay, RefreshesOnceASecondAndShowsTheRateOnceTheRingIsFull) {
    std::uint64_t now = 5000;
    // The display reads the clock through this reference, so changing now moves its time.
    ProgressDisplay display([&] { return now; });
    display.Begin();
    // Within the second: only the bar moves.
    now += 1000;
    // Exactly 1000 ms after Begin is still too early for a refresh, while the 1024 ms used below
    // are enough.
    ProgressView view = display.Update(1024, 100 * 1024, "f");
    EXPECT_EQ(view.bar, 1);
    EXPECT_FALSE(view.status);
    EXPECT_FALSE(view.caption);
    // Four refreshes of 2048 bytes in 1.024 s each: 2000 bytes a second; the first three show
    // no remaining time.
    std::uint64_t received = 0;
    for (int refresh = 1; refresh <= 4; ++refresh) {
        now = 5000 + 1024 * static_cast<std::uint64_t>(refresh);
        received += 2048;
        view = display.Update(received, 100 * 1024, "f");
        ASSERT_TRUE(view.status) << refresh;
        EXPECT_EQ(view.remaining.has_value(), refresh == 4) << refresh;
    }
    EXPECT_EQ(view.caption, "8% f");
    ASSERT_TRUE(view.remaining);
    // (102400 - 8192) / 2000 = 47 seconds.
    EXPECT_EQ(U(*view.remaining), "47 秒 (1KB/sec)");
}

TEST(ProgressDisplay, UnknownTotalKeepsTheBarHidden) {
    std::uint64_t now = 0;
    ProgressDisplay display([&] { return now; });
    display.Begin();
    ProgressView view;
    for (int refresh = 1; refresh <= 4; ++refresh) {
        now += 2000;
        // 1000 bytes every 2000 ms make 500 bytes a second, so the rate is known although the time
        // is not.
        view = display.Update(static_cast<std::uint64_t>(refresh) * 1000, 0, "f");
        EXPECT_FALSE(view.bar);
    }
    EXPECT_EQ(view.caption, "f");
    ASSERT_TRUE(view.remaining);
    EXPECT_EQ(U(*view.remaining), "不明 (500Byte/sec)");
}

}  // namespace
}  // namespace kavo::downloader

namespace kavo::downloader {
namespace {

TEST(HandedCookies, AreTakenOutOfTheEnvironmentLineByLine) {
    ::setenv(kHandedCookiesVariable,
             "a.example\tFALSE\t/\tFALSE\t0\tsid\t1\n\nb\tTRUE\t/\tTRUE\t0\tk\tv\n", 1);
    EXPECT_EQ(TakeHandedCookies(),
              (std::vector<std::string>{"a.example\tFALSE\t/\tFALSE\t0\tsid\t1",
                                        "b\tTRUE\t/\tTRUE\t0\tk\tv"}));
    // Gone for whatever this process starts next.
    EXPECT_EQ(std::getenv(kHandedCookiesVariable), nullptr);
    // Taking the lines also removes the variable, so a second call gives an empty list.
    EXPECT_TRUE(TakeHandedCookies().empty());
}

}  // namespace
}  // namespace kavo::downloader
