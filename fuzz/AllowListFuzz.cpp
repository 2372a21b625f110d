// The allow list on any bytes. The first line of the input is a pattern, the rest a URL: the
// matcher must agree with the one-byte-at-a-time definition (on inputs short enough for it);
// the whole input read as the list's file must load; and a URL added to the list must match
// itself, also when the file is read again.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/com/IgnoreFailure.h"
#include "platform/text/MbcsString.h"
#include "server/engine/AllowList.h"
#include "tests/server/engine/AllowListReference.h"

using kavo::engine::AllowList;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The reference matcher takes time that grows as the text length to the number of stars.
constexpr std::size_t kReferenceTextBytes = 40;
constexpr std::ptrdiff_t kReferenceStars = 3;

std::filesystem::path g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/kavo-fuzz-allowlist-XXXXXX";
    Require(::mkdtemp(dir) != nullptr);
    g_file = std::filesystem::path(dir) / "AllowUrl.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find('\n');
    // A line of the file is read in pieces of at most kPieceBytes: no pattern is longer.
    const std::string_view line = bytes.substr(0, std::min(cut, AllowList::kPieceBytes));
    const std::string_view url =
        cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);

    bool wildcard = false;
    const std::string pattern = AllowList::Compile(line, &wildcard);
    const std::string lower = kavo::text::ToLowerAnsi(url);
    const bool matched = wildcard ? AllowList::Match(pattern, lower) : pattern == lower;
    if (wildcard && lower.size() <= kReferenceTextBytes &&
        std::count(pattern.begin(), pattern.end(), AllowList::kAnyRun) <= kReferenceStars) {
        Require(matched == kavo::test::ReferenceMatch(pattern, lower));
    }

    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    AllowList list(g_file);
    list.Load();
    Require(list.size() <= size);
    kavo::IgnoreFailure(
        list.IsAllowed(url),
        "any answer will do for a list read from any bytes; the check below is what counts");

    // An address is refused only when its line could not be read back as it is: a line break
    // inside, or an escaped line longer than the reader's pieces.
    const bool lineBreak = url.find_first_of("\r\n") != std::string_view::npos;
    const bool tooLong = AllowList::Escape(url).size() >= AllowList::kPieceBytes;
    const bool added = list.Add(url);
    Require(added == !(lineBreak || tooLong));
    if (!added) {
        return 0;
    }
    Require(list.IsAllowed(url));
    // Read back from the file, the added line is one pattern again (a ";" line is a comment).
    if (!url.empty() && url[0] != ';') {
        AllowList again(g_file);
        again.Load();
        Require(again.IsAllowed(url));
    }
    return 0;
}
