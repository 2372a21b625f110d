// A 300 MB download over loopback by the download service, beside `curl -o` of the same file
// from the same server: wall time and peak resident memory of the downloading process. Runs
// alternate (ours, curl, ours, curl, ...); each run is a fresh child process, so the peak
// memory is that process's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "harness/http/FileServer.h"
#include "platform/download/DownloadToCache.h"

namespace {

namespace fs = std::filesystem;

// The same program plays two parts. Without arguments, main starts the file server, then in each
// round launches its own executable with --fetch and after it curl, both through RunChild, which
// turns an exit status and resource usage into a Run. With --fetch it only calls Fetch, so the
// exit code is the sole way a child reports success. Any failed run ends the benchmark before a
// row is printed.
constexpr std::uint64_t kFileBytes = 300ull * 1024 * 1024;
constexpr int kRounds = 5;

class Silent : public kavo::download::BindStatusCallback {
  public:
    bool OnProgress(std::uint64_t, std::uint64_t, kavo::download::BindStatus,
                    const std::string&) override {
        return true;
    }
};

// The child's work in "--fetch URL FOLDER": one download into FOLDER; exit 0 on success.
int Fetch(const char* url, const char* folder) {
    // The size is checked as well as the outcome, so a download that ends short of 314,572,800
    // bytes counts as failed and cannot pass as a fast one.
    kavo::download::DownloadRequest request;
    request.url = url;
    request.workFolder = folder;
    request.proxy = kavo::download::ProxySettings{};
    Silent callback;
    const kavo::download::DownloadResult result =
        kavo::download::URLDownloadToCacheFile(request, callback);
    if (result.outcome != kavo::download::DownloadOutcome::Done || result.size != kFileBytes) {
        std::fprintf(stderr, "download failed: %s\n", result.error.c_str());
        return 1;
    }
    std::error_code ec;
    // Removed so that later rounds do not pile up 300 MB files; the error_code overload keeps a
    // failed removal from throwing.
    fs::remove(result.file, ec);
    return 0;
}

// Both fields stay at -1 unless the child exited with 0, so a negative time marks a failed run.
struct Run {
    double seconds = -1;
    double peakMb = -1;
};

// Runs `argv` as a child: its wall time and its peak resident memory.
Run RunChild(std::vector<std::string> argv) {
    // The pointers lead into the strings of argv, which is taken by value and so can be written to
    // and outlives the exec. The closing null pointer is how execvp finds the end.
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
    // of all children so far. A command that cannot be executed exits with 127 and lands here too.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux reports ru_maxrss in kilobytes: 20480 becomes 20 MB.
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// Sorts its own copy. Five values give index 2, the true middle; an even count gives the upper of
// the two middle ones.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

double Min(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) {
        return Fetch(argv[2], argv[3]);
    }
    kavo::test::FileServer server(kFileBytes);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("kavo-bench-download-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // An absolute path, so execvp starts this very binary without searching PATH.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string url = server.Url("/big.bin");
    std::vector<double> oursTime, curlTime, oursMem, curlMem;
    for (int round = 0; round < kRounds; ++round) {
        const Run ours = RunChild({self, "--fetch", url, folder.string()});
        const Run curl = RunChild(
            {"curl", "-s", "-f", "--noproxy", "*", "-o", (folder / "curl.bin").string(), url});
        std::error_code ec;
        fs::remove(folder / "curl.bin", ec);
        // Checked before anything is stored, so the four vectors keep the same length and hold no
        // -1.
        if (ours.seconds < 0 || curl.seconds < 0) {
            std::fprintf(stderr, "a run failed (ours %.2f, curl %.2f)\n", ours.seconds,
                         curl.seconds);
            fs::remove_all(folder, ec);
            return 1;
        }
        oursTime.push_back(ours.seconds * 1000);
        curlTime.push_back(curl.seconds * 1000);
        oursMem.push_back(ours.peakMb);
        curlMem.push_back(curl.peakMb);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    using kavo::bench::PrintRow;
    PrintRow("300 MB over loopback, wall time of the downloading process, min", Min(oursTime),
             "curl -o", Min(curlTime));
    PrintRow("300 MB over loopback, wall time of the downloading process, median", Median(oursTime),
             "curl -o", Median(curlTime));
    PrintRow("300 MB over loopback, peak resident memory of that process, median", Median(oursMem),
             "curl -o", Median(curlMem), "MB");
    return 0;
}
