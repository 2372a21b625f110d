// The header and source viewer: the viewer file's exact bytes in the temporary folder, the
// editor from the registry or the desktop's text editor, and the failure message.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Shell.h"
#include "server/settings/SourceViewer.h"

namespace kavo::settings {
namespace {

namespace fs = std::filesystem;
using engine::TargetItem;

// SetEditor writes this key and TearDown deletes it, so both must name the key the viewer reads.
constexpr const char* kEditorKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor\\Editor Name";

// Expected texts are written in UTF-8 here and converted, because the viewer's own headings are
// compared byte for byte in the ANSI encoding. Header and source are appended unconverted, since
// they must pass through as they came.
std::string Ansi(const char* utf8) {
    return text::FromUtf8(utf8);
}

// The expected strings below spell out this URL, size and date, so a change here has to be
// repeated there. Just the filter flags vary between tests.
TargetItem Item(std::uint16_t filterFlags) {
    TargetItem item;
    item.name = "a";
    item.targetUrl = "http://example.jp/";
    item.checkState.size = 1234;
    item.checkState.metaText = "2026/12/22";
    item.checkState.filterFlags = filterFlags;
    return item;
}

// In memory the viewer's own lines end in a bare \n, while the header keeps its \r\n; line ends
// are translated only when the file is written.
TEST(SourceViewerTest, ViewerTextWithAndWithoutFilter) {
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n";
    const std::string source = "<html>";
    EXPECT_EQ(ViewerText(Item(0), header, source),
              Ansi("URL:http://example.jp/\nSize:1234\nMetaTag:2026/12/22\n"
                   "\n-----ヘッダ------\n\n") +
                  header + Ansi("\n-----ソース------\n\n") + source);
    // The extract flag changes two places, the size line and the source heading. The header
    // heading stays the same.
    EXPECT_EQ(ViewerText(Item(engine::kFilterExtract), header, source),
              Ansi("URL:http://example.jp/\nSize:1234（フィルタ適応後）\nMetaTag:2026/12/22\n"
                   "\n-----ヘッダ------\n\n") +
                  header + Ansi("\n-----ソース（フィルタ適応後）------\n\n") + source);
    // An unknown size is written as the number it is.
    TargetItem unknown = Item(0);
    unknown.checkState.size = -1;
    EXPECT_NE(ViewerText(unknown, "", "").find("Size:-1\n"), std::string::npos);
}

// Each \n gains a \r even where one already stands before it, so the header's \r\n becomes \r\r\n.
// A lone \r, as in line3, is left as it is.
TEST(SourceViewerTest, FileIsWrittenInTextModeLineEnds) {
    const fs::path dir = test::MakeTempDir("viewer");
    const fs::path file = dir / "v.txt";
    // The old content is longer than the new text, so a leftover tail would also fail the exact
    // comparison.
    test::WriteFile(file, std::string(10000, 'x'));  // overwritten, not appended to
    const std::string header = "HTTP/1.0 200 OK\r\nServer: t\r\n";
    const std::string source = "line1\nline2\r\nline3\rend";
    ASSERT_TRUE(WriteViewerFile(file, Item(0), header, source));
    EXPECT_EQ(test::ReadFile(file),
              Ansi("URL:http://example.jp/\r\nSize:1234\r\nMetaTag:2026/12/22\r\n"
                   "\r\n-----ヘッダ------\r\n\r\n") +
                  "HTTP/1.0 200 OK\r\r\nServer: t\r\r\n" + Ansi("\r\n-----ソース------\r\n\r\n") +
                  "line1\r\nline2\r\r\nline3\rend");
    // The parent folder does not exist; the writer reports failure and does not create it.
    EXPECT_FALSE(WriteViewerFile(dir / "missing" / "v.txt", Item(0), header, source));
}

TEST(SourceViewerTest, ViewerFileNamesInTheTemporaryFolder) {
    const fs::path tmp = test::MakeTempDir("Tmp");
    std::optional<fs::path> first = MakeViewerFileName(tmp);
    ASSERT_TRUE(first.has_value());
    // The first name is put to use on disk before the second is requested, so the second call has
    // to avoid an existing file.
    ASSERT_TRUE(WriteViewerFile(*first, Item(0), "", ""));
    std::optional<fs::path> second = MakeViewerFileName(tmp);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    for (const fs::path& name : {*first, *second}) {
        EXPECT_EQ(name.parent_path(), tmp);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(name.filename().string().rfind("Srv", 0), 0u) << name;
        EXPECT_EQ(name.extension(), ".txt");
    }
}

// The registry key outlives a single test, so it is removed after each one; otherwise a configured
// editor would leak into the next.
class SourceViewerEditorTest : public ::testing::Test {
  protected:
    void TearDown() override {
        registry::Key::Create(registry::Hive::LocalMachine, kEditorKey).DeleteTree();
    }

    // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not
    // the calling test.
    static void SetEditor(const std::string& editor) {
        ASSERT_TRUE(
            registry::Key::Create(registry::Hive::LocalMachine, kEditorKey).SetString("", editor));
    }

    ui::ShellRecorder shell_;
};

TEST_F(SourceViewerEditorTest, EditorChoice) {
    const fs::path file = test::MakeTempDir("Tmp") / "Srv1.txt";
    const std::string path = file.string();
    // With a fallback the file itself is the target and there are no arguments. With a configured
    // editor the editor is the target and the file its argument. The last two rows fix the limit:
    // 259 characters still fit, while 260 count as no editor rather than being cut short.
    struct Case {
        const char* name;
        std::optional<std::string> registryValue;
        std::string target;
        std::vector<std::string> arguments;
    } cases[] = {
        // Without a configured editor the desktop's text editor opens the file.
        {"no editor configured", std::nullopt, path, {}},
        {"notepad named in the registry", "NOTEPAD.EXE", path, {}},
        {"configured editor gets the file as its one argument",
         "/usr/bin/mousepad",
         "/usr/bin/mousepad",
         {path}},
        {"value too long for its buffer", std::string(260, 'e'), path, {}},
        {"longest value that fits", std::string(259, 'e'), std::string(259, 'e'), {path}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous row's editor, which a row without a registry value would otherwise
        // inherit.
        registry::Key::Create(registry::Hive::LocalMachine, kEditorKey).DeleteTree();
        if (c.registryValue) {
            SetEditor(*c.registryValue);
        }
        // The recorder is shared by the rows, so it is emptied to let the count below mean this
        // call alone.
        shell_.Clear();
        ASSERT_TRUE(ShowHeaderAndSource(shell_, file, Item(0), "H\r\n", "S"));
        std::vector<ui::ShellRecorder::Call> calls = shell_.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].target, c.target);
        EXPECT_EQ(calls[0].arguments, c.arguments);
    }
    // A path with blanks and quotes stays one argument; nothing is quoted into a command line.
    SetEditor("gedit");
    shell_.Clear();
    const fs::path odd = test::MakeTempDir("Tmp dir") / "Srv \"2\".txt";
    ASSERT_TRUE(ShowHeaderAndSource(shell_, odd, Item(0), "", ""));
    ASSERT_EQ(shell_.calls().size(), 1u);
    EXPECT_EQ(shell_.calls()[0].arguments, std::vector<std::string>{odd.string()});
}

TEST_F(SourceViewerEditorTest, UnwritableFileStartsNoEditor) {
    // The folder "gone" is not created, so writing fails, and the editor must not be launched on a
    // file that isn't there.
    const fs::path file = test::MakeTempDir("Tmp") / "gone" / "Srv1.txt";
    EXPECT_FALSE(ShowHeaderAndSource(shell_, file, Item(0), "", ""));
    EXPECT_TRUE(shell_.calls().empty());

    // An editor that does not start is not reported either; the file stays written.
    shell_.SetResult(false);
    const fs::path written = test::MakeTempDir("Tmp") / "Srv2.txt";
    // False covers a failed launch as well as a failed write, so the result alone does not tell
    // whether the file exists.
    EXPECT_FALSE(ShowHeaderAndSource(shell_, written, Item(0), "", ""));
    EXPECT_TRUE(fs::exists(written));
}

TEST(SourceViewerTest, FetchFailureMessage) {
    ui::MessageBoxRecorder boxes;
    ShowViewerFetchFailed(boxes, nullptr, Item(0));
    // Checked with ASSERT so that last() is read only when a box was recorded.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              Ansi("http://example.jp/の\nHTMLヘッダ/ソースの取得に失敗しました"));
    EXPECT_EQ(boxes.last().caption, Ansi("HTMLヘッダ/ソースの取得に失敗"));
    EXPECT_EQ(boxes.last().flags, ui::MB_ICONINFORMATION);
}

}  // namespace
}  // namespace kavo::settings
