// The browser stand-in: time from opening a window to its first page shown (the first window of
// the process, then later windows, with and without a toolbar band), one round trip of the
// document bridge, and the memory one window adds; each beside the bare engine (a plain
// QWebEngineView on the same page) measured in the same run.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/browser/BandSetup.h"
#include "harness/Wait.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"

using namespace kavo;
using namespace kavo::browser;

namespace {

// Windows opened for each median. Of ten sorted times the median is the one at index 5, the sixth
// smallest.
constexpr int kWindows = 10;
// Round trips in one timed run; the total is divided by this number to give the time of a single
// trip.
constexpr int kRoundTrips = 300;

// Answers every request with the same small page.
class PageServer : public QObject {
  public:
    // Builds the whole response once, so serving a request costs no more than writing a ready
    // buffer. The length is taken from the finished body, which is why the header is put together
    // after it.
    PageServer() {
        QByteArray body = "<html><head><title>bench</title></head><body>";
        for (int i = 0; i < 40; ++i) {
            body += "<p id=\"p" + QByteArray::number(i) + "\">paragraph " + QByteArray::number(i) +
                    " <a href=\"/x\">link</a></p>";
        }
        body += "</body></html>";
        response_ =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
            "Content-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // No port is given, so the system picks a free one; Url reads it back, and is of use only
        // after this call.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s->readAll().contains("\r\n\r\n")) {
                        s->write(response_);
                        // Closes only after the pending bytes are written, as the Connection:
                        // close header announces.
                        s->disconnectFromHost();
                    }
                });
                // Sockets belong to the server object until it is destroyed; deleting each one as
                // it disconnects keeps them from piling up over the run.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl Url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

  private:
    QTcpServer server_;
    QByteArray response_;
};

// Serves the events until `done` or 20 s.
bool WaitFor(const std::function<bool()>& done) {
    return kavo::test::WaitUntil(done, 20000);
}

// An empty list gives -1, the sign for a failed measure.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Milliseconds from opening a window of ours to its top page's DocumentComplete.
// `setupMs`: the part spent making, setting up and showing the window (bands included).
double OpenOurs(BrowserProcess& process, const QUrl& url, BrowserWindow** keep = nullptr,
                double* setupMs = nullptr) {
    QElapsedTimer t;
    t.start();
    BrowserWindow* window = process.OpenWindow();
    if (setupMs != nullptr) {
        *setupMs = t.nsecsElapsed() / 1e6;
    }
    bool done = false;
    // Other frames of a page can complete as well, and only the top one ends the wait. The "done
    // ||" keeps the flag set when another frame completes after it.
    QObject::connect(window->Page(), &BrowserPage::documentComplete, window,
                     [&](const FrameId& f, const QUrl&) { done = done || f.IsTop(); });
    window->Navigate(url);
    if (!WaitFor([&] { return done; })) {
        return -1;
    }
    // Read before the window is deleted, so closing it is not part of the figure.
    const double ms = t.nsecsElapsed() / 1e6;
    if (keep != nullptr) {
        *keep = window;
    } else {
        delete window;
        // Lets events left over from the deleted window run now and not within the next measured
        // opening.
        QTest::qWait(50);
    }
    return ms;
}

// The same for a bare engine view.
double OpenBare(QWebEngineProfile* profile, const QUrl& url, QWebEngineView** keep = nullptr) {
    QElapsedTimer t;
    t.start();
    auto* view = new QWebEngineView;
    // The page is made on the given profile and is a child of the view, so deleting the view
    // deletes the page too.
    view->setPage(new QWebEnginePage(profile, view));
    view->resize(1024, 768);
    view->show();
    bool done = false;
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, view, [&](bool) { done = true; });
    view->load(url);
    if (!WaitFor([&] { return done; })) {
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (keep != nullptr) {
        *keep = view;
    } else {
        delete view;
        QTest::qWait(50);
    }
    return ms;
}

// Opens the windows one after the other; how each is opened and closed is up to the function
// passed in.
double Windows(const std::function<double()>& open) {
    std::vector<double> times;
    for (int i = 0; i < kWindows; ++i) {
        times.push_back(open());
    }
    return Median(times);
}

// Proportional set size (kB) of this process and every process below it (the engine's helper
// and renderer processes).
double TreePssKb() {
    std::vector<pid_t> tree = {::getpid()};
    // The list grows while it is walked: children found for one process are appended and later
    // searched for children of their own. It goes by index because push_back may move the
    // elements.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            // /proc also holds folders that are not processes; their names are not numbers.
            if (!number) {
                continue;
            }
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process can end between the listing and this open, and is then left out.
            if (!stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray line = stat.readAll();
            // The second field is the program name in parentheses, which may itself contain spaces
            // or parentheses, so the split starts after the last closing one. "42 (a b) S 7 1"
            // leaves "S 7 1", and field 1 is the parent's id, 7.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    // A page shared by four processes counts as a quarter in each, so the sum over the tree does
    // not count shared memory several times, as a sum of resident sizes would.
    double kb = 0;
    for (pid_t pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                // The colon in the test above leaves out lines such as Pss_Anon. "Pss:    1234 kB"
                // becomes "1234 kB" after the cut and the trim, and its first word is the number.
                kb += line.mid(4).trimmed().split(' ').value(0).toDouble();
            }
        }
    }
    return kb;
}

// open has to return a function that closes what it opened. That keeps the window alive until the
// second reading, and the closing runs only after it. A rise from 98800 kB to 150000 kB gives
// 51200 / 1024 = 50 MB.
template <typename Open>
double WindowMemoryMb(Open open) {
    // Lets memory from earlier windows settle first, or its release would be taken off the new
    // window's figure.
    QTest::qWait(1000);
    const double before = TreePssKb();
    auto closer = open();
    // The page is already shown here, but the engine's processes may go on allocating for a while,
    // hence the longer wait.
    QTest::qWait(1500);
    const double after = TreePssKb();
    closer();
    QTest::qWait(300);
    return (after - before) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Falls back to drawing without a screen only when neither a platform nor a display is set. It
    // has to come before the QApplication, which reads the variable when it is made.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The stand-ins' state (registry, cache store) in a folder of this run only.
    QTemporaryDir state;
    // The folder is deleted when state is destroyed. As state is declared before the application
    // and the browser processes, that happens after they are gone.
    qputenv("KAVO_PLATFORM_DIR", state.path().toLocal8Bit());
    PrepareEngine();
    QApplication app(argc, argv);
    PageServer server;
    const QUrl page = server.Url(QStringLiteral("/page"));

    BrowserOptions options;
    options.offTheRecord = true;
    QElapsedTimer start;
    start.start();
    BrowserProcess process(options);
    const double made = start.nsecsElapsed() / 1e6;
    // Has to be the first window opened: the engine starts once per process, and any earlier view
    // would take that cost out of this figure. OpenOurs has its own timer, so the time for making
    // the process is added to its result.
    const double first = OpenOurs(process, page);
    bench::PrintFigure("first window of the process to page shown", made + first, "ms",
                       "engine start included");
    QWebEngineProfile bare;
    const double bareWindow = Windows([&] { return OpenBare(&bare, page); });
    const double ourWindow = Windows([&] { return OpenOurs(process, page); });
    bench::PrintRow("later window to page shown, no band", ourWindow, "bare QWebEngineView",
                    bareWindow);

    // Windows with the COM side (browser object, search hooks, band hosting), opened in turn
    // without and with the test band registered, so that both see the same machine load.
    BrowserProcess banded(options);
    // From here on band holds the reason why no band can be measured, and stays empty while all
    // goes well. Later steps are skipped once it is set.
    QString band = bench::InstallBrowserObjectsOnly(banded);
    if (band.isEmpty()) {
        band = bench::RegisterTestBand();
    }
    // Registration alone does not prove that windows make the band, so one window is opened and
    // asked. It stays open during the runs below.
    BrowserWindow* probe = nullptr;
    OpenOurs(banded, page, &probe);
    if (band.isEmpty() && !bench::HasTestBand(*probe)) {
        std::printf("(no band measured: a window made no band)\n");
    } else if (band.isEmpty()) {
        std::vector<double> without, with, setupWithout, setupWith;
        QString switched;  // why the band could not be switched on or off
        for (int i = 0; i < kWindows && switched.isEmpty(); ++i) {
            for (bool withBand : {false, true}) {
                // Each round first takes the band out and opens a window, then puts it back and
                // opens another, so the band is registered when a full loop ends.
                switched = withBand ? bench::RegisterTestBand() : bench::UnregisterTestBand();
                if (!switched.isEmpty()) {
                    break;
                }
                double setup = 0;
                (withBand ? with : without).push_back(OpenOurs(banded, page, nullptr, &setup));
                (withBand ? setupWith : setupWithout).push_back(setup);
            }
        }
        // A switch that failed at any point drops all figures gathered so far, since the two lists
        // would no longer pair up.
        if (!switched.isEmpty()) {
            std::printf("(no band measured: %s)\n", qPrintable(switched));
        } else {
            bench::PrintRow("later window to page shown, browser object", Median(without),
                            "our window without it", ourWindow);
            bench::PrintRow("later window to page shown, one test band", Median(with),
                            "the same without band", Median(without));
            bench::PrintRow("window set-up before its first navigation, band", Median(setupWith),
                            "the same without band", Median(setupWithout));
            // This is the difference of two medians, not the median of the differences: 180 ms
            // with and 150 ms without print as 30.
            bench::PrintFigure("band's share of a window's start", Median(with) - Median(without),
                               "ms", "under 50 ms");
        }
    } else {
        std::printf("(no band measured: %s)\n", qPrintable(band));
    }
    delete probe;

    BrowserWindow* window = nullptr;
    OpenOurs(process, page, &window);
    PageBridge& bridge = window->Page()->Bridge();
    const DomRef document = bridge.Root().ref;
    const DomValue title = bridge.Get(document, QStringLiteral("title"));
    // Checks once that the bridge really reads the page, because a bridge that answers nothing
    // would look fast.
    if (title.value.toString() != QStringLiteral("bench")) {
        std::printf("document bridge gives no title: %s\n", qPrintable(title.error));
        return 1;
    }
    // Shared by both loops, warm-up runs included; a single failed trip on either side drops the
    // rows for both.
    int failedTrips = 0;
    // TimeIt gives the seconds for a whole batch: 0.15 s * 1000 / 300 is 0.5 ms for each trip.
    const double bridgeMs = bench::TimeIt([&] {
                                for (int i = 0; i < kRoundTrips; ++i) {
                                    if (!bridge.Get(document, QStringLiteral("title")).Ok()) {
                                        ++failedTrips;
                                    }
                                }
                            }) *
                            1000 / kRoundTrips;
    QWebEngineView* view = nullptr;
    OpenBare(&bare, page, &view);
    const double scriptMs =
        bench::TimeIt([&] {
            for (int i = 0; i < kRoundTrips; ++i) {
                bool done = false;
                view->page()->runJavaScript(QStringLiteral("document.title"),
                                            [&](const QVariant&) { done = true; });
                // runJavaScript returns at once, so each trip waits for its callback before the
                // next one starts; otherwise the requests would overlap and no round trip would be
                // timed.
                if (!WaitFor([&] { return done; })) {
                    ++failedTrips;
                }
            }
        }) *
        1000 / kRoundTrips;
    if (failedTrips == 0) {
        bench::PrintRow("document bridge round trip (document.title)", bridgeMs,
                        "bare runJavaScript round trip", scriptMs);
        bench::PrintFigure("bridge round trip against its aim", bridgeMs, "ms", "under 2 ms");
    } else {
        std::printf("document bridge round trip: %d round trips failed, row skipped\n",
                    failedTrips);
    }
    // Both go before the memory readings, so they are not part of the baseline.
    delete window;
    delete view;

    const double ourMb = WindowMemoryMb([&] {
        BrowserWindow* w = nullptr;
        OpenOurs(process, page, &w);
        // Copies the pointer, because w is gone by the time the closer is called.
        return [w] { delete w; };
    });
    const double bareMb = WindowMemoryMb([&] {
        QWebEngineView* v = nullptr;
        OpenBare(&bare, page, &v);
        return [v] { delete v; };
    });
    bench::PrintRow("memory of one window (PSS, all processes)", ourMb, "bare QWebEngineView",
                    bareMb, "MB");
    return 0;
}
