// Update detection's final body step on a 1 MB Shift_JIS page with the tag filter, beside the
// same work done by a shell pipe; and the CPU cost of one check of a 50 KB page over loopback,
// beside curl fetching the same page as many times.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/BenchTable.h"
#include "bench/fetch/PageServer.h"
#include "platform/regexp/RegExp.h"
#include "server/engine/FetchConnection.h"
#include "server/engine/UpdateDetection.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

double ChildrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void FinalBodyRow(const std::string& corpus) {
    using namespace kavo::engine;
    const std::string path = corpus + "/page-sjis.html";
    const std::string page = ReadAll(path);
    kavo::regexp::RegExp regexp;
    std::size_t kept = 0;
    const double ours = kavo::bench::TimeIt(
        [&] {
            CheckState state;
            state.checkMethods = kCheckContentLength | kCheckDigest;
            state.filterFlags = kFilterDelete | kFilterGlobal | kFilterTagRemoval;
            state.filterPattern = "<.+?>";
            DetectionResponse response;
            response.body = page;
            FinalBodyStep(regexp, response, state);
            kept = response.body.size();
        },
        15);
    const double theirs = kavo::bench::TimeCommand(
        "iconv -f CP932 -t CP932 '" + path + "' | perl -0pe 's/<.+?>//g' | openssl md5", 9);
    kavo::bench::PrintRow(
        "final body step, 1 MB page, tag filter (" + std::to_string(kept / 1024) + "K kept)",
        ours * 1000, "iconv | perl | openssl md5", theirs * 1000);
}

// Starts the next check as soon as one ends.
class Repeater : public kavo::engine::FetchOwner {
  public:
    Repeater(std::string url, int count, QEventLoop& loop)
        : url_(std::move(url)), left_(count), loop_(loop), connection_(*this, 0) {}

    void Next() {
        state_ = kavo::engine::CheckState{};
        state_.checkMethods = kavo::engine::kCheckDigest;  // reads the whole page
        if (!connection_.BeginCheck(url_, state_)) {
            failures_++;
            loop_.quit();
        }
    }
    void OnFinished(std::int32_t, kavo::engine::FetchOutcome outcome) override {
        if (outcome != kavo::engine::FetchOutcome::Changed) {
            ++failures_;
        }
        if (--left_ > 0) {
            QTimer::singleShot(0, &loop_, [this] { Next(); });
        } else {
            QTimer::singleShot(0, &loop_, [this] { loop_.quit(); });
        }
    }
    void OnFetched(std::int32_t, const std::string&, const std::string&) override {}
    void OnRedirected(std::int32_t, const std::string&, bool) override { ++failures_; }
    int failures() const { return failures_; }

  private:
    std::string url_;
    int left_;
    QEventLoop& loop_;
    kavo::engine::CheckState state_;
    kavo::engine::FetchConnection connection_;
    int failures_ = 0;
};

void FetchRows(const std::string& corpus, pid_t& server) {
    const std::string page = ReadAll(corpus + "/page50k.html");
    std::uint16_t port = 0;
    server = kavo::bench::StartPageServer(page, port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page50k.html";
    constexpr int kChecks = 2000;

    QEventLoop loop;
    Repeater warmup(url, 50, loop);
    QTimer::singleShot(0, &loop, [&] { warmup.Next(); });
    loop.exec();

    Repeater repeater(url, kChecks, loop);
    const double cpuBefore = kavo::bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    QTimer::singleShot(0, &loop, [&] { repeater.Next(); });
    loop.exec();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = kavo::bench::ProcessCpuSeconds() - cpuBefore;
    if (repeater.failures() != 0) {
        std::fprintf(stderr, "%d checks failed\n", repeater.failures());
    }

    // curl's URL range makes as many requests in one process, each on a new connection.
    const std::string curl =
        "curl -0 -s -o /dev/null '" + url + "?[1-" + std::to_string(kChecks) + "]'";
    const double childBefore = ChildrenCpuSeconds();
    const auto curlStart = std::chrono::steady_clock::now();
    const int status = std::system((curl + " >/dev/null 2>&1").c_str());
    const double curlWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - curlStart).count();
    const double curlCpu = ChildrenCpuSeconds() - childBefore;
    const bool curlOk = status == 0;

    // What a check does that curl does not: the page converted to Shift_JIS and its MD5.
    kavo::regexp::RegExp regexp;
    const double finalStep = kavo::bench::TimeIt(
        [&] {
            kavo::engine::CheckState state;
            state.checkMethods = kavo::engine::kCheckDigest;
            kavo::engine::DetectionResponse response;
            response.body = page;
            kavo::engine::FinalBodyStep(regexp, response, state);
        },
        201);
    const double perCheck = cpu / kChecks;
    const double perCurl = curlOk ? curlCpu / kChecks : -1;
    kavo::bench::PrintRow("CPU per check, 50 KB page on loopback (digest)", perCheck * 1e6,
                          "curl -0, same page", perCurl >= 0 ? perCurl * 1e6 : -1, "us");
    kavo::bench::PrintRow("  of which the final body step (conversion, MD5)", finalStep * 1e6,
                          "curl: none", -1, "us");
    kavo::bench::PrintRow("  the rest: connection, request, response", (perCheck - finalStep) * 1e6,
                          "curl -0, same page", perCurl >= 0 ? perCurl * 1e6 : -1, "us");
    kavo::bench::PrintRow("checks per second, one connection", kChecks / wall,
                          "curl -0 requests per second", curlOk ? kChecks / curlWall : -1, "/s");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = kavo::bench::CorpusDir(argc, argv);
    pid_t server = -1;
    int result = 0;
    try {
        // A second argument "fetch" runs the loopback rows only (for profiling).
        if (argc < 3 || std::string(argv[2]) != "fetch") {
            FinalBodyRow(corpus);
        }
        QCoreApplication app(argc, argv);
        FetchRows(corpus, server);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_fetch: %s\n", error.what());
        result = 1;
    }
    kavo::bench::StopPageServer(server);
    return result;
}
