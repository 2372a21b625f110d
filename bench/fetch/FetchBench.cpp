// Update detection's final body step on a 1 MB Shift_JIS page with the tag filter, and on a
// 50 KB page without a filter (convert and digest), beside the same work done by a shell pipe,
// interleaved. Ours runs in this process, the pipe as processes: the rows say so. The CPU of
// whole checks is measured in the real Oskel process by bench_oskel.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/BenchTable.h"
#include "platform/regexp/RegExp.h"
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

double FinalBodySeconds(const std::string& page, std::uint16_t filterFlags) {
    using namespace kavo::engine;
    static kavo::regexp::RegExp regexp;
    static DetectionResponse response;
    CheckState state;
    state.checkMethods = kCheckContentLength | kCheckDigest;
    state.filterFlags = filterFlags;
    state.filterPattern = "<.+?>";
    const auto start = std::chrono::steady_clock::now();
    response.Reset(true, 1 << 20);
    response.body = page;
    FinalBodyStep(regexp, response, state);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FinalBodyRows(const std::string& corpus) {
    using namespace kavo::engine;
    const std::string sjis = corpus + "/page-sjis.html";
    const std::string page = ReadAll(sjis);
    const kavo::bench::Paired filtered = kavo::bench::Interleave(
        [&] { return FinalBodySeconds(page, kFilterDelete | kFilterGlobal | kFilterTagRemoval); },
        [&] {
            return kavo::bench::CommandSeconds("iconv -f CP932 -t CP932 '" + sjis +
                                               "' | perl -0pe 's/<.+?>//g' | openssl md5");
        },
        9);
    kavo::bench::PrintPaired("final body step, 1 MB page, tag filter (ours in-process)", filtered,
                             "iconv|perl|openssl md5 (procs)", 1e3, "ms");
    const std::string small = corpus + "/page50k.html";
    const std::string page50k = ReadAll(small);
    const kavo::bench::Paired plain = kavo::bench::Interleave(
        [&] { return FinalBodySeconds(page50k, 0); },
        [&] { return kavo::bench::CommandSeconds("nkf -s '" + small + "' | openssl md5"); }, 9);
    kavo::bench::PrintPaired("final body step, 50 KB page, no filter (ours in-process)", plain,
                             "nkf -s | openssl md5 (procs)", 1e6, "us");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = kavo::bench::CorpusDir(argc, argv);
    try {
        FinalBodyRows(corpus);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_fetch: %s\n", error.what());
        return 1;
    }
    return 0;
}
