// Highlighting the search words on a large page: three words over the 1 MB page of the corpus
// (a few thousand occurrences) with the document's batch calls, beside the engine's own find of
// the same words (every match counted and marked by the engine), run in turn on a freshly loaded
// page; and on the 50 KB page, the batch calls beside the step-by-step loop of text-range calls.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/BenchTable.h"
#include "harness/Wait.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"
#include "platform/browser/WebBrowser.h"
#include "platform/text/AnsiText.h"
#include "toolbar/search/PageWords.h"

using namespace kavo;

namespace {

constexpr int kRuns = 7;

// Serves one file as a text/html page at every path.
class FileServer {
  public:
    explicit FileServer(const QString& file) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray body = f.readAll();
            response_ =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                "Content-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s->readAll().contains("\r\n\r\n")) {
                        s->write(response_);
                        s->disconnectFromHost();
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool Ok() const { return !response_.isEmpty(); }
    QUrl Url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(server_.serverPort()));
    }

  private:
    QTcpServer server_;
    QByteArray response_;
};

// Serves the events until `done` or 60 s.
bool WaitFor(const std::function<bool()>& done) {
    return kavo::test::WaitUntil(done, 60000);
}

bool Load(browser::BrowserWindow* window, const QUrl& url) {
    bool done = false;
    const auto connection =
        QObject::connect(window->Page(), &browser::BrowserPage::documentComplete, window,
                         [&](const browser::FrameId& f, const QUrl&) { done = done || f.IsTop(); });
    window->Navigate(url);
    const bool ok = WaitFor([&] { return done; });
    QObject::disconnect(connection);
    return ok;
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Figures {
    std::vector<double> v;
    double Min() const { return v.empty() ? -1 : *std::min_element(v.begin(), v.end()); }
    double Median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? -1 : s[s.size() / 2];
    }
};

// Our highlight of `words` on a fresh load of `url`, until the marks are made and, in
// `laidOutMs`, until the page has been laid out with them; the occurrences marked go to `marked`.
double Highlight(browser::BrowserWindow* window, const QUrl& url,
                 const std::vector<std::string>& words, bool batch, int* marked,
                 double* laidOutMs = nullptr) {
    if (!Load(window, url)) {
        return -1;
    }
    search::PageWords page(batch);
    QElapsedTimer t;
    t.start();
    const std::vector<int> counts = page.HighlightOn(browser::WebBrowser::Of(window).Get(), words);
    const double ms = Ms(t);
    if (laidOutMs != nullptr) {
        // Reading a layout value makes the engine lay the marked page out first.
        const bool laidOut = window->Page()
                                 ->Bridge()
                                 .Evaluate(QStringLiteral("document.body.offsetHeight"))
                                 .isValid();
        *laidOutMs = laidOut ? Ms(t) : -1;
    }
    *marked = 0;
    for (const int c : counts) {
        *marked += c;
    }
    return ms;
}

// The engine's find of each word in turn (until it reports the number of matches) on a fresh
// load of `url`.
double EngineFind(browser::BrowserWindow* window, const QUrl& url,
                  const std::vector<std::string>& words, int* matches) {
    if (!Load(window, url)) {
        return -1;
    }
    QWebEnginePage* page = window->View()->page();
    *matches = 0;
    QElapsedTimer t;
    t.start();
    bool answered = true;
    for (const std::string& word : words) {
        bool done = false;
        page->findText(text::AnsiToQString(word), {}, [&](const QWebEngineFindTextResult& r) {
            *matches += r.numberOfMatches();
            done = true;
        });
        answered = WaitFor([&] { return done; }) && answered;
    }
    const double ms = Ms(t);
    page->findText(QString());
    return answered ? ms : -1;
}

void Row(const char* what, const Figures& ours, const char* reference, const Figures& theirs) {
    bench::PrintRow(std::string(what) + ", min", ours.Min(), reference, theirs.Min());
    bench::PrintRow(std::string(what) + ", median", ours.Median(), reference, theirs.Median());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir state;
    qputenv("KAVO_PLATFORM_DIR", state.path().toLocal8Bit());
    browser::PrepareEngine();
    QApplication app(argc, argv);
    const QString corpus = QString::fromStdString(bench::CorpusDir(argc, argv));
    FileServer large(corpus + QStringLiteral("/page-sjis.html"));
    FileServer small(corpus + QStringLiteral("/page50k.html"));
    if (!large.Ok() || !small.Ok()) {
        std::printf("no corpus pages in %s\n", qPrintable(corpus));
        return 1;
    }
    browser::BrowserOptions options;
    options.offTheRecord = true;
    browser::BrowserProcess process(options);
    browser::InstallBrowserObjects(process);
    browser::BrowserWindow* window = process.OpenWindow();
    window->resize(1024, 768);
    window->show();
    // Three words of the diary page, one with a second byte 0x5C in Shift_JIS (ソ).
    const std::vector<std::string> words = {text::FromUtf8("雨"), text::FromUtf8("写真"),
                                            text::FromUtf8("ソフト")};
    // A B A B: our highlight and the engine's find on fresh loads of the same page.
    Figures ours, laidOut, engine;
    int marked = 0;
    int found = 0;
    for (int i = 0; i < kRuns; ++i) {
        double layout = 0;
        ours.v.push_back(Highlight(window, large.Url(), words, true, &marked, &layout));
        laidOut.v.push_back(layout);
        engine.v.push_back(EngineFind(window, large.Url(), words, &found));
    }
    std::printf("(1 MB page: %d occurrences marked; the engine counted %d matches)\n", marked,
                found);
    Row("highlight 3 words, 1 MB page, marks made", ours, "engine's find of the 3 words", engine);
    Row("highlight 3 words, 1 MB page, laid out", laidOut, "engine's find of the 3 words", engine);
    bench::PrintFigure("highlight 3 words, 1 MB page, marks made (median)", ours.Median(), "ms",
                       "under 200 ms");

    Figures batch, loop;
    int loopMarked = 0;
    for (int i = 0; i < 3; ++i) {
        batch.v.push_back(Highlight(window, small.Url(), words, true, &marked));
        loop.v.push_back(Highlight(window, small.Url(), words, false, &loopMarked));
    }
    std::printf("(50 KB page: %d marked by the batch calls, %d by the loop)\n", marked, loopMarked);
    Row("highlight 3 words, 50 KB page, batch calls", batch, "one round trip per call", loop);
    delete window;
    return 0;
}
