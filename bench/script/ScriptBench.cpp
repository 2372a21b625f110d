// The script host: the start of a run (from the run command, through reading the file, to the
// script's first statement) beside a bare engine started the same way (a fresh thread with a new
// QJSEngine evaluating one statement), and one call into the browser from the script's thread
// beside an empty blocking call carried to the browser's thread. Runs alternate ours and the
// reference (A B A B ...); the table gives the median, the minimum follows each row.
#include <QApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "bench/BenchTable.h"
#include "harness/Wait.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Engine.h"
#include "platform/browser/WebBrowser.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "toolbar/script/ScriptRunner.h"

using namespace kavo;

namespace {

constexpr int kRuns = 30;
constexpr int kCalls = 2000;

using Clock = std::chrono::steady_clock;

// Serves the events until `done` or 20 s.
bool WaitFor(const std::function<bool()>& done) {
    return kavo::test::WaitUntil(done, 20000);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}
double Min(const std::vector<double>& v) {
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

// A script marks its moments by asking for the checker, which the bench answers.
struct Marks {
    std::mutex mutex;
    std::vector<Clock::time_point> at;
    void Add() {
        std::lock_guard lock(mutex);
        at.push_back(Clock::now());
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return at.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir state;
    qputenv("KAVO_PLATFORM_DIR", state.path().toLocal8Bit());
    browser::PrepareEngine();
    QApplication app(argc, argv);
    browser::BrowserOptions browserOptions;
    browserOptions.offTheRecord = true;
    browser::BrowserProcess process(browserOptions);
    browser::InstallBrowserObjects(process);
    browser::BrowserWindow* window = process.OpenWindow();
    bool loaded = false;
    QObject::connect(window->Page(), &browser::BrowserPage::documentComplete, window,
                     [&](const browser::FrameId& f, const QUrl&) { loaded = loaded || f.IsTop(); });
    window->Navigate(QUrl(QStringLiteral("data:text/html,<title>bench</title><p>bench</p>")));
    if (!WaitFor([&] { return loaded; })) {
        std::printf("the page did not load\n");
        return 1;
    }
    com::ComPtr<browser::WebBrowser> web = browser::WebBrowser::Of(window);

    QTemporaryDir files;
    const std::filesystem::path folder = files.path().toStdString();
    Marks marks;
    ui::MessageBoxRecorder boxes;
    std::atomic<int> ended{0};
    tovel::ScriptRunnerOptions options;
    options.scriptFolder = folder / "Script";
    options.context.settingsFile = folder / "Tovel.ini";
    options.context.passwordFile = folder / "Password.ini";
    options.context.messages = &boxes;
    options.context.createChecker = [&marks](com::IDispatch**) {
        marks.Add();
        return com::E_FAIL;
    };
    options.ended = [&ended] { ++ended; };
    std::filesystem::create_directories(options.scriptFolder);
    // A small script file of a realistic size: the mark is its first statement.
    std::string text = "JScript\r\ntry { Checker; } catch (e) {}\r\n";
    for (int i = 0; i < 40; ++i) {
        text += "function helper" + std::to_string(i) + "(a) { return EncodeString(a, true); }\r\n";
    }
    std::ofstream(options.scriptFolder / "start.ksp", std::ios::binary) << text;
    std::ofstream(options.scriptFolder / "calls.ksp", std::ios::binary)
        << "JScript\r\nvar b = Browser;\r\ntry { Checker; } catch (e) {}\r\nfor (var i = 0; i < "
        << kCalls << "; i++) { b.ReadyState; }\r\ntry { Checker; } catch (e) {}\r\n";

    std::vector<double> startOurs, startBare, callOurs, callBare;
    for (int run = 0; run < kRuns; ++run) {
        // Ours: run command to first statement.
        const std::size_t before = marks.Count();
        const int endedBefore = ended;
        const Clock::time_point t0 = Clock::now();
        tovel::RunScriptCommand("start", static_cast<browser::IWebBrowser2*>(web.Get()), false,
                                options);
        WaitFor([&] { return ended > endedBefore; });
        if (marks.Count() > before) {
            startOurs.push_back(
                std::chrono::duration<double, std::milli>(marks.at[before] - t0).count());
        }
        // Reference: a fresh thread, a new engine, one statement.
        std::atomic<bool> done{false};
        Clock::time_point first;
        const Clock::time_point t1 = Clock::now();
        std::thread([&] {
            QJSEngine engine;
            engine.evaluate(QStringLiteral("var x = 1;"));
            first = Clock::now();
            done = true;
        }).detach();
        WaitFor([&] { return done.load(); });
        startBare.push_back(std::chrono::duration<double, std::milli>(first - t1).count());

        // Ours: Browser.ReadyState from the script's thread.
        const std::size_t callsBefore = marks.Count();
        const int endedBefore2 = ended;
        tovel::RunScriptCommand("calls", static_cast<browser::IWebBrowser2*>(web.Get()), false,
                                options);
        WaitFor([&] { return ended > endedBefore2; });
        if (marks.Count() >= callsBefore + 2) {
            callOurs.push_back(std::chrono::duration<double, std::milli>(marks.at[callsBefore + 1] -
                                                                         marks.at[callsBefore])
                                   .count() /
                               kCalls);
        }
        // Reference: an empty call carried to this thread and waited for, from another thread.
        QObject home;
        std::atomic<bool> callsDone{false};
        double perCall = 0;
        std::thread([&] {
            const Clock::time_point c0 = Clock::now();
            for (int i = 0; i < kCalls; ++i) {
                QMetaObject::invokeMethod(
                    &home, [] {}, Qt::BlockingQueuedConnection);
            }
            perCall = std::chrono::duration<double, std::milli>(Clock::now() - c0).count() / kCalls;
            callsDone = true;
        }).detach();
        WaitFor([&] { return callsDone.load(); });
        callBare.push_back(perCall);
    }
    bench::PrintRow("run start: command, file read, engine, to first statement (median)",
                    Median(startOurs), "fresh thread + QJSEngine + one statement",
                    Median(startBare));
    std::printf("  min: ours %.3f ms, reference %.3f ms (aim: under 20 ms)\n", Min(startOurs),
                Min(startBare));
    bench::PrintRow("one Browser property read from the script thread (median)", Median(callOurs),
                    "empty blocking call to the GUI thread", Median(callBare));
    std::printf("  min: ours %.4f ms, reference %.4f ms (aim: under 1 ms)\n", Min(callOurs),
                Min(callBare));
    if (boxes.count() != 0) {
        std::printf("(a script reported: %s)\n", boxes.last().text.c_str());
    }
    delete window;
    return 0;
}
