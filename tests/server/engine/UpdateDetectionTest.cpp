/*
 * Tests the steps that decide whether a page has changed, in the order a check meets them: the
 * headers, the first part of the body, then the whole body. The steps share two objects:
 * CheckState holds what is remembered between checks and is refreshed along the way, while
 * DetectionResponse holds one answer with its verdict in decided and changed. Most tests run a
 * table of cases, each with fresh state. Text is compared in Shift_JIS, so the literals go through
 * Sjis() first.
 */
#include "server/engine/UpdateDetection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/JapaneseConverter.h"
#include "harness/TestEnvironment.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::engine {
namespace {

CalendarTime Time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return CalendarTime{year, month, day, hour, minute, second};
}

std::string Sjis(const char* utf8) {
    return text::FromUtf8(utf8);
}

// Builds an answer as it stands after the headers. An empty date or a length of -1 means that the
// header was absent; checkMode false stands for an information fetch, which has no earlier state
// to compare with.
DetectionResponse Response(CalendarTime lastModified, std::int32_t contentLength,
                           bool checkMode = true) {
    DetectionResponse response;
    response.checkMode = checkMode;
    response.lastModified = lastModified;
    response.contentLength = contentLength;
    return response;
}

// A page counts as changed when its date is later than both the stored date and the last opening.
// In the first case it was modified on 1 January at 12:00, after the stored 09:00, but the user
// opened it on 2 January, so it is unchanged. An equal date is unchanged too. If the date can't
// decide, the length does, and a stored size of -1 only records the new one.
TEST(HeaderStep, DecidesByModifiedSinceThenContentLength) {
    const CalendarTime older = Time(2004, 1, 1, 9);
    const CalendarTime opened = Time(2004, 1, 2, 9);
    const CalendarTime newer = Time(2004, 1, 3, 9);
    const struct {
        const char* name;
        std::uint16_t methods;
        // Any filter rules the length out, since Content-Length counts the unfiltered page: the
        // stored 400 stays although the header says 500.
        std::uint16_t filter;
        CalendarTime storedModified, storedOpened;
        std::int32_t storedSize;
        CalendarTime responseModified;
        std::int32_t contentLength;
        bool decided, changed;
        // The size is refreshed even when it decides nothing. In the last case the date settles
        // the check as unchanged, and 500 still replaces 400 for the next one.
        std::int32_t sizeAfter;
    } cases[] = {
        {"modified before the user last opened the page", 1, 0, older, opened, -1,
         Time(2004, 1, 1, 12), -1, true, false, -1},
        {"modified after the later stored date", 1, 0, older, opened, -1, newer, -1, true, true,
         -1},
        {"modified exactly at the stored date", 1, 0, opened, {}, -1, opened, -1, true, false, -1},
        {"no Last-Modified in the response", 1, 0, older, opened, -1, {}, -1, false, false, -1},
        {"nothing stored to compare with", 1, 0, {}, {}, -1, newer, -1, false, false, -1},
        {"modified-since off", 2, 0, older, opened, -1, newer, -1, false, false, -1},
        {"first check of the size", 2, 0, {}, {}, -1, {}, 500, false, false, 500},
        {"size differs", 2, 0, {}, {}, 400, {}, 500, true, true, 500},
        {"size equal", 2, 0, {}, {}, 500, {}, 500, true, false, 500},
        {"size method off still refreshes the size", 1, 0, {}, {}, 400, {}, 500, false, false, 500},
        {"with a filter the length is ignored", 2, 17, {}, {}, 400, {}, 500, false, false, 400},
        {"modified-since settles before the length", 3, 0, older, opened, 400, older, 500, true,
         false, 500},
    };
    for (const auto& c : cases) {
        CheckState state;
        state.checkMethods = c.methods;
        state.filterFlags = c.filter;
        state.lastModified = c.storedModified;
        state.lastOpened = c.storedOpened;
        state.size = c.storedSize;
        DetectionResponse response = Response(c.responseModified, c.contentLength);
        EXPECT_EQ(HeaderStep(response, state), c.decided) << c.name;
        EXPECT_EQ(response.decided, c.decided) << c.name;
        EXPECT_EQ(response.changed, c.changed) << c.name;
        EXPECT_EQ(state.size, c.sizeAfter) << c.name;
        // The stored date is the response's, also when it had none.
        EXPECT_EQ(state.lastModified, c.responseModified) << c.name;
        // -1 marks that no length was compared.
        EXPECT_EQ(response.comparedSize, c.filter == 0 ? c.contentLength : -1) << c.name;
    }
}

// Blanks, line breaks and control characters are dropped from the value, so "2004/01/01 10:00"
// gives "2004/01/0110:00" and a page that merely wraps the tag differently gives the same text.
// The value must stand between two quotes, while the name need not. No value at all is nullopt,
// which differs from an empty string.
TEST(ExtractMeta, FindsTheWwwcContentValue) {
    regexp::RegExp regexp;
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> value;
    } cases[] = {
        {"quoted name", "<html><META NAME=\"WWWC\" CONTENT=\"2004/01/01 10:00\">",
         "2004/01/0110:00"},
        {"lower case, unquoted name", "<meta name=wwwc content=\"a b\">", "ab"},
        {"attributes over several lines",
         "<META\r\n  NAME=WWWC\r\n  CONTENT=\"\t2004/01/01\r\n 10:00 \">", "2004/01/0110:00"},
        {"Japanese value", Sjis("<META NAME=\"WWWC\" CONTENT=\"更新 ２月\">"), Sjis("更新２月")},
        {"control characters", "<meta name=wwwc content=\"2026\f/01\x01/02\x1f\">", "2026/01/02"},
        {"content without quotes", "<META NAME=\"WWWC\" CONTENT=2004/01/01>", std::nullopt},
        {"only one quote", "<META NAME=\"WWWC\" CONTENT=\"2004/01/01>", std::nullopt},
        {"no CONTENT", "<META NAME=\"WWWC\" VALUE=\"1\">", std::nullopt},
        {"another name", "<META NAME=\"keywords\" CONTENT=\"x\">", std::nullopt},
        {"no tag", "plain text", std::nullopt},
        {"first tag counts", "<META NAME=WWWC CONTENT=\"one\"><META NAME=WWWC CONTENT=\"two\">",
         "one"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractMeta(regexp, c.text), c.value) << c.name;
    }
}

// Deleting removes the matches, extracting keeps them joined with nothing between. Without the
// global flag just the first match counts, so "<.+?>" takes away the first tag and leaves
// "One</p><P>Two</P>". An extraction that finds nothing leaves an empty body, but a pattern that
// can't be compiled leaves the page as it was.
TEST(ApplyFilter, DeletesOrExtractsMatches) {
    regexp::RegExp regexp;
    const std::string page = "<p>One</p><P>Two</P>";
    const struct {
        const char* name;
        std::uint16_t flags;
        std::string pattern;
        std::string result;
    } cases[] = {
        {"tag removal, every match", 17 | kFilterGlobal, "<.+?>", "OneTwo"},
        {"delete the first match only", kFilterDelete, "<.+?>", "One</p><P>Two</P>"},
        {"extract every match", kFilterExtract | kFilterGlobal, "<p>", "<p>"},
        {"extract, ignoring case", kFilterExtract | kFilterGlobal | kFilterIgnoreCase, "<p>",
         "<p><P>"},
        {"extract without multiple matching keeps the first", kFilterExtract | kFilterIgnoreCase,
         "[A-Z][a-z]+", "One"},
        {"extract with nothing matching", kFilterExtract, "xyz", ""},
        {"neither delete nor extract", kFilterGlobal | kFilterIgnoreCase, "<.+?>", page},
        {"invalid pattern leaves the body", kFilterDelete | kFilterGlobal, "(<", page},
    };
    for (const auto& c : cases) {
        // ApplyFilter edits its argument in place, so each case starts from a new copy.
        std::string body = page;
        ApplyFilter(regexp, c.flags, c.pattern, body);
        EXPECT_EQ(body, c.result) << c.name;
    }
    // Double-byte text: a trail byte that looks like "\" or a letter is not matched on its own.
    std::string japanese = Sjis("<b>表示</b>ソフト");
    ApplyFilter(regexp, kFilterDelete | kFilterGlobal, "<.+?>", japanese);
    EXPECT_EQ(japanese, Sjis("表示ソフト"));
    std::string extracted = Sjis("価格：１２３円、送料：５円");
    // The range runs over full-width digits, two bytes each, so it works when the pattern is read
    // as characters. The two prices come out back to back.
    ApplyFilter(regexp, kFilterExtract | kFilterGlobal, Sjis("[０-９]+円"), extracted);
    EXPECT_EQ(extracted, Sjis("１２３円５円"));
}

// Without a filter the size is that of the bytes received, while the digest is taken of the page
// converted to Shift_JIS. With a filter both describe the filtered text. Size and digest are
// stored in every case, whichever methods are on, and only the chosen methods can report a change.
TEST(FinalBodyStep, SizeAndDigestOfTheConvertedFilteredBody) {
    regexp::RegExp regexp;
    const std::string sjis = Sjis("<html><body><h1>お知らせ</h1>本日更新しました</body></html>");
    // Received as ISO-2022-JP: longer than its Shift_JIS form.
    const std::string jis = common::ConvertJapanese(sjis, common::JapaneseOutput::Iso2022Jp);
    // The size cases tell received from converted bytes by this difference, so they would prove
    // nothing if the two lengths were equal.
    ASSERT_GT(jis.size(), sjis.size());
    const std::string stripped = Sjis("お知らせ本日更新しました");

    const struct {
        // A missing digest counts as a change, a missing size (-1) does not. In "digest: same
        // page" the stored size 10 is wrong, but the size method is off and the page is unchanged.
        // In "size: as received" the digest matches and the size does not, so it is changed.
        const char* name;
        std::uint16_t methods;
        std::uint16_t filter;
        std::string pattern;
        std::int32_t storedSize;
        Md5Digest storedDigest;
        bool changed;
        std::int32_t sizeAfter;
        std::string bodyAfter;
    } cases[] = {
        {"digest: nothing stored yet is a change",
         kCheckDigest,
         0,
         "",
         -1,
         {},
         true,
         static_cast<std::int32_t>(jis.size()),
         sjis},
        {"digest: same page", kCheckDigest, 0, "", 10, Digest(sjis), false,
         static_cast<std::int32_t>(jis.size()), sjis},
        {"size: first check stores the size",
         kCheckContentLength,
         0,
         "",
         -1,
         {},
         false,
         static_cast<std::int32_t>(jis.size()),
         sjis},
        {"size: as received, before conversion", kCheckContentLength, 0, "",
         static_cast<std::int32_t>(sjis.size()), Digest(sjis), true,
         static_cast<std::int32_t>(jis.size()), sjis},
        {"tag removal before size and digest", kCheckContentLength | kCheckDigest,
         17 | kFilterGlobal, "<.+?>", static_cast<std::int32_t>(stripped.size()), Digest(stripped),
         false, static_cast<std::int32_t>(stripped.size()), stripped},
        {"no method: refreshed, never changed",
         0,
         0,
         "",
         3,
         {},
         false,
         static_cast<std::int32_t>(jis.size()),
         sjis},
    };
    for (const auto& c : cases) {
        CheckState state;
        state.checkMethods = c.methods;
        state.filterFlags = c.filter;
        state.filterPattern = c.pattern;
        state.size = c.storedSize;
        state.digest = c.storedDigest;
        DetectionResponse response = Response({}, -1);
        response.body = jis;
        EXPECT_EQ(FinalBodyStep(regexp, response, state), c.changed) << c.name;
        EXPECT_EQ(response.changed, c.changed) << c.name;
        if (c.filter != 0) {
            // Without a filter a check only digests the converted page; the body stays as is.
            EXPECT_EQ(response.body, c.bodyAfter) << c.name;
        }
        EXPECT_EQ(state.size, c.sizeAfter) << c.name;
        EXPECT_EQ(response.comparedSize, c.sizeAfter) << c.name;
        EXPECT_EQ(state.digest, Digest(c.bodyAfter)) << c.name;
        EXPECT_EQ(response.newDigest, state.digest) << c.name;
    }
}

// The digest a check takes while converting (pieces handed on from the converter's room and
// straight from the page) is the digest of the whole converted page, for pages far larger than
// the converter's room, in every input encoding; and a response reused for the next page
// starts clean.
TEST(FinalBodyStep, OnePassDigestOfLargePagesInEveryEncoding) {
    regexp::RegExp regexp;
    std::string sjis;
    // Grows the page past 204800 bytes from lines that mix double-byte text, half-width kana and
    // ASCII. The running number makes the lines differ, so a lost or repeated piece alters the
    // digest.
    for (int i = 0; sjis.size() < 200 * 1024; ++i) {
        sjis += Sjis("<p>第") + std::to_string(i) + Sjis("回 ｶﾀｶﾅ まとめ ~user\\日記</p>\n");
        if (i % 50 == 0) {
            // 20480 / 50 gives 409 letters, added after every fiftieth line.
            sjis += std::string(20 * 1024 / 50, 'a');  // long plain runs
        }
    }
    const struct {
        const char* name;
        std::string page;
    } cases[] = {
        {"Shift_JIS", sjis},
        {"EUC-JP", common::ConvertJapanese(sjis, common::JapaneseOutput::EucJp)},
        {"ISO-2022-JP", common::ConvertJapanese(sjis, common::JapaneseOutput::Iso2022Jp)},
        {"ASCII only", std::string(100 * 1024, 'x')},
        {"empty", ""},
        {"cut at a NUL byte", sjis.substr(0, 70000) + std::string(1, '\0') + sjis},
    };
    // Declared outside the loop so that state left over from one page would spoil the next; Reset
    // has to clear it.
    DetectionResponse response;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string converted = ToShiftJis(c.page);
        CheckState state;
        state.checkMethods = kCheckDigest;
        response.Reset(true, 1 << 20);
        response.body = c.page;
        // An empty page is allowed to report no change. The step is the left operand, so it runs
        // for that page as well and the checks below hold for it.
        EXPECT_TRUE(FinalBodyStep(regexp, response, state) || converted.empty());
        EXPECT_EQ(state.digest, Digest(converted));
        // The received length, which for the EUC-JP and ISO-2022-JP pages is not the length of the
        // converted text.
        EXPECT_EQ(state.size, static_cast<std::int32_t>(c.page.size()));

        // Information mode hands over the converted page itself.
        response.Reset(false, 1 << 20);
        EXPECT_TRUE(response.body.empty());
        response.body = c.page;
        CheckState info;
        // A first reading has nothing to differ from.
        EXPECT_FALSE(FinalBodyStep(regexp, response, info));
        EXPECT_EQ(response.body, converted);
        EXPECT_EQ(info.digest, Digest(converted));
    }
}

// An information fetch has no partial step, so the final step reads the META value itself, within
// the same limit of 1000 bytes. With 1000 blanks in front, the tag begins just past the window and
// the old value stays.
TEST(FinalBodyStep, InformationModeStoresTheMetaTextFromTheFirst1000Bytes) {
    regexp::RegExp regexp;
    const std::string tag = "<META NAME=\"WWWC\" CONTENT=\"2004/05/06 07:08\">";
    const struct {
        const char* name;
        bool checkMode;
        std::size_t padding;
        std::string metaAfter;
    } cases[] = {
        {"information fetch", false, 0, "2004/05/0607:08"},
        {"tag past the window", false, 1000, "old"},
        {"check mode leaves it to the partial step", true, 0, "old"},
    };
    for (const auto& c : cases) {
        CheckState state;
        state.metaText = "old";
        DetectionResponse response = Response({}, -1, c.checkMode);
        response.body = std::string(c.padding, ' ') + tag;
        FinalBodyStep(regexp, response, state);
        EXPECT_EQ(state.metaText, c.metaAfter) << c.name;
    }
}

// The step decides as soon as a complete tag lies in the window, and compares values with their
// blanks removed: two blanks before 07:08 still equal the stored "2004/05/0607:08". An unfinished
// tag leaves the check undecided and the stored value untouched, so a later call with more of the
// body can settle it.
TEST(PartialBodyStep, MetaTagInTheFirst1000BytesDecides) {
    regexp::RegExp regexp;
    const std::string tag = "<META NAME=WWWC CONTENT=\"2004/05/06  07:08\">";
    const struct {
        const char* name;
        std::string body;
        std::string stored;
        bool decided, changed;
        std::string storedAfter;
    } cases[] = {
        {"new value", "<head>" + tag, "2004/05/0507:08", true, true, "2004/05/0607:08"},
        {"same value up to blanks", "<head>" + tag, "2004/05/0607:08", true, false,
         "2004/05/0607:08"},
        {"tag not complete yet", "<head><META NAME=WWWC CONTENT=\"2004", "x", false, false, "x"},
        {"tag after byte 1000", std::string(990, ' ') + tag, "x", false, false, "x"},
        {"unquoted value", "<META NAME=WWWC CONTENT=2004>", "x", false, false, "x"},
    };
    for (const auto& c : cases) {
        CheckState state;
        state.checkMethods = kCheckMetaTag;
        state.metaText = c.stored;
        DetectionResponse response = Response({}, -1);
        response.body = c.body;
        EXPECT_EQ(PartialBodyStep(regexp, response, state), c.decided) << c.name;
        EXPECT_EQ(response.decided, c.decided) << c.name;
        EXPECT_EQ(response.changed, c.changed) << c.name;
        EXPECT_EQ(state.metaText, c.storedAfter) << c.name;
    }
}

// The META value is kept as the data file keeps it: a page whose value holds a form feed is not
// updated by a check after the server restarted (the item saved and loaded again).
TEST(PartialBodyStep, AMetaValueWithAControlCharacterSurvivesARestart) {
    regexp::RegExp regexp;
    const std::string page = "<html><META NAME=WWWC CONTENT=\"2026/01/02\f12:00\"></html>";
    TargetItemRef item = MakeTargetItem();
    item->name = "n";
    item->targetUrl = "http://a/";
    item->checkState.checkMethods = kCheckMetaTag;
    DetectionResponse first = Response({}, -1);
    first.body = page;
    ASSERT_TRUE(PartialBodyStep(regexp, first, item->checkState));
    // The new item has no stored value, so the first reading counts as a change.
    EXPECT_TRUE(first.changed);

    const std::filesystem::path dir = test::MakeTempDir("meta");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before BuildTargetData reads it.
    std::ofstream(dir / "root.xml") << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";
    ItemList list;
    list.Append(item);
    std::string reason;
    const std::optional<std::string> bytes = BuildTargetData(dir / "root.xml", list, 0, &reason);
    ASSERT_TRUE(bytes) << reason;
    DataFileReadResult restarted = ParseTargetData(*bytes, 0);
    ASSERT_EQ(restarted.items.size(), 1u);
    // XML 1.0 has no way to write a form feed. Had the step kept it in the value, the loaded text
    // would differ from the one in memory, and the next check would report a change.
    EXPECT_EQ(restarted.items[0]->checkState.metaText, item->checkState.metaText);

    DetectionResponse again = Response({}, -1);
    again.body = page;
    ASSERT_TRUE(PartialBodyStep(regexp, again, restarted.items[0]->checkState));
    EXPECT_FALSE(again.changed);
}

// The body grows between calls as it does during a download, and the step is called again on the
// whole of what has arrived.
TEST(PartialBodyStep, WindowCountsConvertedBytesAndSettlesOnce) {
    regexp::RegExp regexp;
    // ISO-2022-JP switching between kana and ASCII takes three times the bytes of Shift_JIS:
    // the tag is at received byte 2700 but converted byte 900, inside the window.
    std::string sjis;
    for (int i = 0; i < 300; ++i) {
        // Three bytes in Shift_JIS. In ISO-2022-JP it takes nine: two escape sequences of three
        // bytes, two for the kana and one for the letter.
        sjis += Sjis("あa");
    }
    sjis += "<META NAME=WWWC CONTENT=\"v\">";
    const std::string jis = common::ConvertJapanese(sjis, common::JapaneseOutput::Iso2022Jp);
    ASSERT_GT(jis.find("<META"), 2000u);
    CheckState state;
    state.checkMethods = kCheckMetaTag;
    DetectionResponse response = Response({}, -1);
    // 1500 received bytes are about 500 converted ones, so the window is not yet full and the step
    // must remain open for more.
    response.body = jis.substr(0, 1500);
    EXPECT_FALSE(PartialBodyStep(regexp, response, state));
    EXPECT_FALSE(response.metaWindowPassed);
    response.body = jis;
    EXPECT_TRUE(PartialBodyStep(regexp, response, state));
    EXPECT_TRUE(response.changed);
    EXPECT_EQ(state.metaText, "v");

    // Once the window is full without a tag, later pieces are not looked at again.
    DetectionResponse plain = Response({}, -1);
    plain.body = std::string(5000, 'x');
    EXPECT_FALSE(PartialBodyStep(regexp, plain, state));
    EXPECT_TRUE(plain.metaWindowPassed);
    // Puts a valid tag at the very front of the same response. It would be found if the step
    // looked again; because metaWindowPassed is set, the stored value stays "v".
    plain.body = "<META NAME=WWWC CONTENT=\"w\">" + plain.body;
    EXPECT_FALSE(PartialBodyStep(regexp, plain, state));
    EXPECT_EQ(state.metaText, "v");
}

}  // namespace
}  // namespace kavo::engine
