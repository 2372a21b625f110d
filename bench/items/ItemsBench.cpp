// Loading and saving a data file of 10,000 watched pages, beside xmllint on the same file.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchTable.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/TargetDataFile.h"

using namespace kavo;
using namespace kavo::engine;

namespace {

constexpr int kItems = 10000;

ItemList MakeItems() {
    ItemList list;
    const std::string name = text::WideToAnsi(u"表示ソフトの更新情報 ~user\\日記 ");
    for (int i = 0; i < kItems; ++i) {
        TargetItemRef t = MakeTargetItem();
        t->name = name + std::to_string(i);
        t->shortName = text::WideToAnsi(u"短縮") + std::to_string(i);
        t->targetUrl = "http://www" + std::to_string(i % 97) + ".example.jp/~user/diary/" +
                       std::to_string(i) + ".html";
        if (i % 3 == 0) {
            t->openUrl = t->targetUrl + "#top";
        }
        t->level = i % 3;
        t->status = static_cast<ItemStatus>(i % 8);
        t->interval = 60 + i % 240;
        t->lastCheck = {2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60};
        CheckState& s = t->checkState;
        s.checkMethods = static_cast<std::uint16_t>(1 + i % 15);
        s.lastModified = {2025, 1 + i % 12, 1 + i % 28, 12, 0, 0};
        s.lastOpened = {2026, 2, 1 + i % 28, 8, 30, 0};
        s.size = 1000 + i * 7;
        s.digest = Md5Digest{
            {0x98500190u + static_cast<std::uint32_t>(i), 0xB04FD23C, 0x7D3F96D6, 0x727FE128}};
        if (i % 10 == 0) {
            s.metaText = "2026/01/02";
            s.filterFlags = 17;
            s.filterPattern = "<.+?>";
        }
        if (i % 100 == 0) {
            t->userName = "user";
            t->password = "secret";
        }
        list.Append(t);
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    (void)bench::CorpusDir(argc, argv);
    char dir[] = "/tmp/kavo-bench-items-XXXXXX";
    if (!::mkdtemp(dir)) {
        return 1;
    }
    const std::filesystem::path folder(dir);
    ::setenv("KAVO_PLATFORM_DIR", dir, 1);  // the protection key of this run only
    const std::filesystem::path templatePath = folder / "root.xml";
    const std::filesystem::path dataPath = folder / "data.xml";
    std::ofstream(templatePath) << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

    ui::MessageBoxRecorder boxes;
    TargetDataFile file(boxes, templatePath, 9 * 3600);
    ItemList items = MakeItems();
    if (!file.Save(dataPath, items)) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    const auto bytes = std::filesystem::file_size(dataPath);

    ItemList loaded;
    bool ok = true;
    const double load = bench::TimeIt([&] { ok = file.Load(dataPath, loaded) && ok; });
    const double lint = bench::TimeCommand("xmllint --noout '" + dataPath.string() + "'");
    const double save = bench::TimeIt([&] { ok = file.Save(dataPath, items) && ok; });
    const std::filesystem::path copy = folder / "copy.xml";
    const double lintCopy =
        bench::TimeCommand("xmllint --output '" + copy.string() + "' '" + dataPath.string() + "'");
    if (!ok || loaded.size() != kItems) {
        std::fprintf(stderr, "load or save failed\n");
        return 1;
    }
    char what[120];
    std::snprintf(what, sizeof what, "load data file, %d items (%.1f MB)", kItems,
                  static_cast<double>(bytes) / 1e6);
    bench::PrintRow(what, load * 1e3, "xmllint --noout", lint * 1e3);
    std::snprintf(what, sizeof what, "save data file, %d items", kItems);
    bench::PrintRow(what, save * 1e3, "xmllint --output (parse+write)", lintCopy * 1e3);
    std::filesystem::remove_all(folder);
    return 0;
}
