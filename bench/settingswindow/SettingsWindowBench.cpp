// The settings window over 10,000 watched pages: opening it (first paint included) and sorting
// by each column (a header click: sort, then the visible rows painted again). Also keeps a
// picture of the window. The memory the window adds is measured in the real Oskel by
// bench_oskel (data.xml loaded, then the window opened).
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "common/UserFolder.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Shell.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/TargetDataFile.h"
#include "server/settings/ItemColumns.h"
#include "server/settings/SettingsWindow.h"
#include "server/settings/SettingsWindowWidget.h"

using namespace kavo;
using namespace kavo::engine;

namespace {

constexpr int kItems = 10000;

// Every value derives from the index, so each run of the benchmark gets the same list. The small
// moduli produce many equal keys, and the skipped assignments leave some fields at their defaults,
// so the sorts meet ties and unset values as well.
void Fill(ItemList& list, int count) {
    const std::u16string names[] = {u"表示ソフトの更新情報", u"山田さんの日記",
                                    u"技術メモ ~user\\日誌", u"新着ニュース",
                                    u"ゲーム攻略まとめ",     u"鉄道写真館"};
    for (int i = 0; i < count; ++i) {
        TargetItemRef t = MakeTargetItem();
        t->name = text::WideToAnsi(names[i % 6]) + " " + std::to_string(i);
        t->shortName = text::WideToAnsi(u"短縮") + std::to_string(i % 500);
        t->targetUrl = "http://www" + std::to_string(i % 97) + ".example.jp/~user/diary/" +
                       std::to_string(i) + ".html";
        if (i % 3 == 0) {
            t->openUrl = t->targetUrl + "#top";
        }
        t->level = i % 3;
        t->status = static_cast<ItemStatus>(i % 8);
        // Every fifth item gets 0, the others 60 to 299; item 239, for example, gets 60 + 239 =
        // 299.
        t->interval = (i % 5 == 0) ? 0 : 60 + i % 240;
        t->errorCount = i % 4;
        if (i % 7 != 0) {
            // The day stays within 1 to 28, which exists in every month.
            t->lastCheck = {2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60};
        }
        CheckState& s = t->checkState;
        s.checkMethods = static_cast<std::uint16_t>(1 + i % 15);
        if (i % 4 != 0) {
            s.lastModified = {2025, 1 + i % 12, 1 + i % 28, 12, i % 60, 0};
        }
        if (i % 2 == 0) {
            s.lastOpened = {2026, 2, 1 + i % 28, 8, 30, 0};
        }
        // Every sixth item gets -1. For the others the multiplication scatters the sizes over 1000
        // to 90999, so they don't rise with the index: item 11 gets 88109, item 13 gets 13947. The
        // largest product, about 79 million, still fits an int.
        s.size = (i % 6 == 0) ? -1 : 1000 + (i * 7919) % 90000;
        if (i % 10 == 0) {
            s.metaText = "2026/01/" + std::to_string(1 + i % 28);
            s.filterFlags = 17;
        }
        list.Append(t);
    }
}

// Takes a copy because it sorts. The list must not be empty; with the five timings used here the
// result is the element at index 2.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Puts the same entries back in a new order, so each round sorts equal content from a different
// start.
void Shuffle(ItemList& list, std::mt19937& random) {
    std::vector<TargetItemRef> items(list.begin(), list.end());
    std::shuffle(items.begin(), items.end(), random);
    list.ReplaceAll(std::move(items));
}

// The order of the members matters: they are initialised as declared, and dataFile takes boxes
// while settings takes folder, items and dataFile. Moving one of these above what it uses would
// hand over an object not yet constructed.
struct Server {
    explicit Server(const std::filesystem::path& dir)
        : folder{common::UserFolderContext{dir, "bench", dir}},
          dataFile{boxes, dir / "root.xml", 9 * 3600},
          settings{{folder, items, dataFile, [] { return std::nullopt; }}} {}
    ItemList items;
    ui::MessageBoxRecorder boxes;
    ui::ShellRecorder shell;
    common::UserFolder folder;
    TargetDataFile dataFile;
    OskelSettings settings;

    settings::SettingsWindowContext Context(const std::filesystem::path& tmp) {
        settings::SettingsWindowContext context{items, settings, folder, tmp, boxes, shell};
        // The same nine hours, in seconds (32400), as given to dataFile above.
        context.utcOffsetSeconds = 9 * 3600;
        return context;
    }
};

// Pending events, such as those from showing the window, are served first. repaint() then paints
// before it returns, where update() would only queue the work and leave it outside the caller's
// timing.
void PaintNow(settings::SettingsWindowWidget& widget) {
    QCoreApplication::processEvents();
    widget.list()->viewport()->repaint();
}

void SaveShot(const std::filesystem::path& dir) {
    Server server(dir);
    Fill(server.items, 14);
    settings::SettingsWindow window(server.Context(dir));
    window.ShowSettingsWindow();
    settings::SettingsWindowWidget& widget = *window.widget();
    widget.resize(980, 330);
    QTableView& list = *widget.list();
    for (int row : {2, 3}) {
        // Select without Clear adds to the selection, so row 3 joins row 2 instead of replacing
        // it; Rows widens the single index to the full row.
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    PaintNow(widget);
    // KAVO_SHOT names the picture; by default it goes beside the benchmark program.
    const char* shot = std::getenv("KAVO_SHOT");
    const std::string path =
        shot ? shot
             : (QCoreApplication::applicationDirPath() + QStringLiteral("/settingswindow.png"))
                   .toStdString();
    // The image format follows from the file's suffix. When saving fails nothing is printed, and
    // the benchmark still ends normally.
    if (widget.grab().save(QString::fromStdString(path))) {
        std::printf("picture of the window: %s\n", path.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();

    // What any first window costs (styles, fonts), paid before the timings.
    {
        Server empty(root / "empty");
        settings::SettingsWindow window(empty.Context(root));
        window.ShowSettingsWindow();
        PaintNow(*window.widget());
    }
    // No event loop is running here, so objects given to deleteLater() would linger; this deletes
    // them before the timings begin.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Server server(root);
    Fill(server.items, kItems);

    // Opening: the window is made, shown and painted once; closed again without its close steps.
    std::vector<double> opens;
    // Six rounds, of which the first is dropped, leaving five for the median. The timer starts
    // after the window's constructor, so the figure covers showing and painting.
    for (int i = 0; i < 6; ++i) {
        settings::SettingsWindow window(server.Context(root));
        QElapsedTimer timer;
        timer.start();
        window.ShowSettingsWindow();
        PaintNow(*window.widget());
        if (i > 0) {
            opens.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    bench::PrintFigure("open the window over 10,000 items (first paint)", Median(opens), "ms",
                       "< 200 ms");

    settings::SettingsWindow window(server.Context(root));
    window.ShowSettingsWindow();
    settings::SettingsWindowWidget& widget = *window.widget();
    PaintNow(widget);
    // The fixed seed repeats the same shuffles at every start of the program.
    std::mt19937 random(7);
    for (int column = 0; column < settings::kItemColumnCount; ++column) {
        std::vector<double> ascending, descending;
        for (int run = 0; run < 5; ++run) {
            Shuffle(server.items, random);
            // Two calls for the same column follow one shuffle: the labels count on the first
            // sorting ascending and the second reversing it. The second therefore doesn't start
            // from a freshly shuffled list.
            for (std::vector<double>* times : {&ascending, &descending}) {
                QElapsedTimer timer;
                timer.start();
                widget.SortByColumn(column);
                widget.list()->viewport()->repaint();
                times->push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        // ToUtf8 takes ANSI text, so the wide header makes a detour through WideToAnsi.
        const std::string name = text::ToUtf8(text::WideToAnsi(
            std::u16string(settings::ItemColumns()[static_cast<std::size_t>(column)].header)));
        bench::PrintFigure("sort by " + name + ", ascending (10,000 items)", Median(ascending),
                           "ms", "< 100 ms");
        bench::PrintFigure("sort by " + name + ", descending (10,000 items)", Median(descending),
                           "ms", "< 100 ms");
    }

    SaveShot(root / "shot");
    return 0;
}
