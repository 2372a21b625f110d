// "HtmlFilter.ini" on any bytes: the filters load, and every one that is on runs over a small
// page without failing the rewrite (a filter that fails leaves the text as it was).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/com/IgnoreFailure.h"
#include "platform/regexp/RegExp.h"
#include "toolbar/pagetools/HtmlFilterList.h"

namespace {
std::filesystem::path g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/kavo-fuzz-htmlfilter-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::abort();
    }
    g_file = std::filesystem::path(dir) / "HtmlFilter.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    kavo::pagetools::HtmlFilterList list(kavo::regexp::CreateRegExp());
    list.Load(g_file);
    int command = kavo::pagetools::kFirstFilterCommand;
    for (const kavo::pagetools::HtmlFilter& filter : list.Filters()) {
        if (filter.command < command || filter.command >= list.NextCommand()) {
            std::abort();
        }
        command = filter.command;
    }
    kavo::IgnoreFailure(list.Apply(u"<html><body><img src=a.gif>ads \u65e5\u672c</body></html>"),
                        "any rewriting will do; filters from any bytes must not crash");
    return 0;
}
