// Tag removal ("<.+?>", global, replaced by nothing) over Shift_JIS pages, against perl.
// Our figure includes reading the file and converting it from CP932 to UTF-16.
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/BenchTable.h"
#include "platform/regexp/RegExp.h"

namespace {

// Binary mode hands over the Shift_JIS bytes and line ends exactly as stored. An empty file gives
// an empty string; one that can't be opened throws, which main turns into exit code 1.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::u16string Cp932ToUtf16(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv_open failed");
    }
    // A CP932 character takes one or two bytes and becomes one UTF-16 unit, so one unit per input
    // byte is always enough, also when bytes are replaced one by one.
    std::u16string out(bytes.size() + 1, u'\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size() * sizeof(char16_t);
    while (inLeft > 0) {
        // iconv moves the pointers and the remaining counts itself. On an error they stand at the
        // byte it stopped on, so the loop can step over that byte and resume; a lead byte cut off
        // at the end of the input lands here too.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // An invalid byte: keep it as U+FFFD and go on.
            ++in, --inLeft;
            *reinterpret_cast<char16_t*>(outPtr) = u'\uFFFD';
            outPtr += 2, outLeft -= 2;
        }
    }
    iconv_close(cd);
    // Cuts the unused tail. Three bytes holding "A" and one kanji get 4 units (8 bytes); 4 bytes
    // stay unused, so 4 - 2 = 2 units remain.
    out.resize(out.size() - outLeft / sizeof(char16_t));
    return out;
}

void Row(const std::string& what, const std::string& path) {
    kavo::regexp::RegExp re;
    re.SetPattern(u"<.+?>");
    re.SetGlobal(true);
    std::size_t kept = 0;
    const double ours = kavo::bench::TimeIt([&] {
        const std::u16string text = Cp932ToUtf16(ReadAll(path));
        kept = re.Replace(text, u"").size();
    });
    // perl works on the raw bytes; no Shift_JIS trail byte equals "<" or ">", so it finds real
    // brackets only. The path goes into single quotes and must not contain one.
    const double theirs =
        kavo::bench::TimeCommand("perl -0pe 's/<.+?>//g' '" + path + "' > /dev/null");
    kavo::bench::PrintRow(what + " (" + std::to_string(kept / 1024) + "K chars kept)", ours * 1000,
                          "perl -0pe 's/<.+?>//g'", theirs * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = kavo::bench::CorpusDir(argc, argv);
    try {
        const std::string big = (std::filesystem::temp_directory_path() /
                                 ("bench-regexp-" + std::to_string(::getpid()) + ".html"))
                                    .string();
        const std::string bigLine = big + ".1line";
        const std::string page10m = ReadAll(corpus + "/page-sjis-10m.html");
        const std::string line10m = ReadAll(corpus + "/page-sjis-10m-1line.html");
        // Each unnamed stream closes at the end of its statement, so the data is on file before
        // Row reads it.
        std::ofstream(big, std::ios::binary) << page10m << page10m;
        std::ofstream(bigLine, std::ios::binary) << line10m << line10m;

        Row("remove tags, 1 MB page", corpus + "/page-sjis.html");
        Row("remove tags, 20 MB page", big);
        Row("remove tags, 20 MB page on one line", bigLine);
        std::filesystem::remove(big);
        std::filesystem::remove(bigLine);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_regexp: %s\n", e.what());
        return 1;
    }
    return 0;
}
