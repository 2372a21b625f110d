// Loading and saving a data file of 10,000 watched pages in this process, beside xmllint on the
// same file as a whole process (its start included), interleaved. bench_oskel times the load of
// both as whole processes and measures the memory of the real Oskel.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/BenchTable.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/TargetDataFile.h"

using namespace kavo;
using namespace kavo::engine;

namespace {

// Builds a list of items in memory, saves it once untimed to get the input file, then times loads
// and saves of it in turn with xmllint. Every step works in a temporary folder that also holds the
// template and the key of the run. Success is gathered in one flag over all rounds and checked,
// together with the number of loaded items, before any figure is printed.
constexpr int kItems = 10000;

// Every value is derived from the index, so the items are the same in each run while the fields
// still vary from item to item.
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
        // Days stop at 28, so each date exists in every month. Item 100 gets 17 May 2026,
        // 04:40:40.
        t->lastCheck = {2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60};
        CheckState& s = t->checkState;
        // Runs from 1 to 15 and is never 0, so no item is without a check method.
        s.checkMethods = static_cast<std::uint16_t>(1 + i % 15);
        s.lastModified = {2025, 1 + i % 12, 1 + i % 28, 12, 0, 0};
        s.lastOpened = {2026, 2, 1 + i % 28, 8, 30, 0};
        s.size = 1000 + i * 7;
        s.digest = Md5Digest{
            {0x98500190u + static_cast<std::uint32_t>(i), 0xB04FD23C, 0x7D3F96D6, 0x727FE128}};
        // One item in ten carries a filter and meta text, and one in a hundred a login, so 1,000
        // and 100 of the 10,000.
        if (i % 10 == 0) {
            s.metaText = "2026/01/02";
            s.filterFlags = 17;
            s.filterPattern = "<.+?>";
        }
        if (i % 100 == 0) {
            t->access.Edit().userName = "user";
            t->access.Edit().password = "secret";
        }
        list.Append(t);
    }
    return list;
}

}  // namespace

int main() {
    char dir[] = "/tmp/kavo-bench-items-XXXXXX";
    // mkdtemp writes the chosen name into dir itself, which is why dir is a writable array and is
    // used as the path from here on.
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
    // This file is what both sides load, and what xmllint reads when it is timed for saving.
    if (!file.Save(dataPath, items)) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    const auto bytes = std::filesystem::file_size(dataPath);

    ItemList loaded;
    // The call stands before "&& ok" so that the work is done in every round, even after a
    // failure, and one failure is not forgotten.
    bool ok = true;
    const auto timed = [](const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const bench::Paired load = bench::Interleave(
        [&] { return timed([&] { ok = file.Load(dataPath, loaded) && ok; }); },
        [&] { return bench::CommandSeconds("xmllint --noout '" + dataPath.string() + "'"); }, 7);
    // Both sides write to files of their own, so data.xml stays unchanged as input through all
    // rounds.
    const std::filesystem::path copy = folder / "copy.xml";
    const std::filesystem::path saved = folder / "saved.xml";
    const bench::Paired save =
        bench::Interleave([&] { return timed([&] { ok = file.Save(saved, items) && ok; }); },
                          [&] {
                              return bench::CommandSeconds("xmllint --output '" + copy.string() +
                                                           "' '" + dataPath.string() + "'");
                          },
                          7);
    // The same list is loaded into again and again, so the count also shows that a load leaves
    // only the items of the file in it.
    if (!ok || loaded.size() != kItems) {
        std::fprintf(stderr, "load or save failed\n");
        return 1;
    }
    char what[120];
    // Decimal megabytes: 5,000,000 bytes show as 5.0 MB.
    std::snprintf(what, sizeof what, "load data file, %d items (%.1f MB), ours in-process", kItems,
                  static_cast<double>(bytes) / 1e6);
    bench::PrintPaired(what, load, "xmllint --noout (process)", 1e3, "ms");
    std::snprintf(what, sizeof what, "save data file, %d items, ours in-process", kItems);
    bench::PrintPaired(what, save, "xmllint --output (process)", 1e3, "ms");
    std::filesystem::remove_all(folder);
    return 0;
}
