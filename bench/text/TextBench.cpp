// Japanese code conversion on the shared 20 MB corpus texts, beside nkf and iconv on the same
// files. Throughput is in MB/s of input; the ratio column is the cost ratio (their rate / ours,
// below 1: ours faster). Ours converts text already in memory, the tools are timed as whole
// processes (start and reading the file included): each row says "in memory" and "process".
#include <cstdio>
#include <string>

#include "bench/BenchTable.h"
#include "common/JapaneseConverter.h"
#include "platform/file/AtomicFile.h"
#include "platform/text/AnsiText.h"

namespace {

using kavo::bench::PrintRow;
using kavo::bench::TimeCommand;
using kavo::bench::TimeIt;

double MegabytesPerSecond(std::size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : -1;
}

std::string Load(const std::string& path) {
    auto bytes = kavo::file::ReadWholeFile(path);
    if (!bytes) {
        std::fprintf(stderr, "missing corpus file %s\n", path.c_str());
        std::exit(1);
    }
    return *bytes;
}

void Check(const char* what, const std::string& ours, const std::string& expected) {
    if (ours != expected) {
        std::fprintf(stderr, "warning: %s differs from the reference output\n", what);
    }
}

double ToolRate(const std::string& command, std::size_t bytes) {
    const double seconds = TimeCommand(command);
    return seconds < 0 ? -1 : MegabytesPerSecond(bytes, seconds);
}

void JapaneseToShiftJis(const std::string& dir, const char* label, const std::string& file,
                        const std::string& iconvFile, const char* iconvFrom,
                        const std::string& sjis) {
    const std::string input = Load(dir + "/" + file);
    std::string output;
    const double seconds = TimeIt([&] {
        kavo::common::JapaneseConverter().Convert(input, kavo::common::JapaneseOutput::ShiftJis,
                                                  output);
    });
    Check(label, output, sjis);
    const double ours = MegabytesPerSecond(input.size(), seconds);
    PrintRow(std::string(label) + " 20 MB → Shift_JIS, ours in memory", ours, "nkf -s (process)",
             ToolRate("nkf -s '" + dir + "/" + file + "'", input.size()), "MB/s");
    // iconv reads the same file as ours in this row (the strict form where iconv needs one).
    const std::string iconvInput = dir + "/" + iconvFile;
    const std::string sameInput = Load(iconvInput);
    double oursSame = ours;
    if (iconvFile != file) {
        std::string converted;
        oursSame = MegabytesPerSecond(sameInput.size(), TimeIt([&] {
                                          kavo::common::JapaneseConverter().Convert(
                                              sameInput, kavo::common::JapaneseOutput::ShiftJis,
                                              converted);
                                      }));
    }
    PrintRow(std::string(label) + " " + iconvFile + " → Shift_JIS, ours in memory", oursSame,
             std::string("iconv -f ") + iconvFrom + " -t CP932 (process)",
             ToolRate(std::string("iconv -f ") + iconvFrom + " -t CP932 '" + iconvInput + "'",
                      sameInput.size()),
             "MB/s");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = kavo::bench::CorpusDir(argc, argv);
    const std::string sjis = Load(dir + "/text-sjis.txt");

    JapaneseToShiftJis(dir, "EUC-JP", "text-eucjp.txt", "text-eucjp.txt", "EUC-JP", sjis);
    JapaneseToShiftJis(dir, "ISO-2022-JP", "text-iso2022jp.txt", "text-iso2022jp-strict.txt",
                       "ISO-2022-JP", sjis);

    std::string utf8;
    const double seconds = TimeIt([&] { utf8 = kavo::text::ToUtf8(sjis); });
    Check("CP932→UTF-8", utf8, Load(dir + "/text-utf8.txt"));
    PrintRow("CP932→UTF-8 20 MB, ours in memory", MegabytesPerSecond(sjis.size(), seconds),
             "iconv -f CP932 -t UTF-8 (process)",
             ToolRate("iconv -f CP932 -t UTF-8 '" + dir + "/text-sjis.txt'", sjis.size()), "MB/s");

    std::string back;
    const double backSeconds = TimeIt([&] { back = kavo::text::FromUtf8(utf8); });
    Check("UTF-8→CP932", back, sjis);
    PrintRow("UTF-8→CP932 20 MB, ours in memory", MegabytesPerSecond(utf8.size(), backSeconds),
             "iconv -f UTF-8 -t CP932 (process)",
             ToolRate("iconv -f UTF-8 -t CP932 '" + dir + "/text-utf8.txt'", utf8.size()), "MB/s");
    return 0;
}
