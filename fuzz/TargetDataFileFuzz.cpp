// The data-file reader on any bytes: no memory errors, and whatever it reads survives being
// written and read again. The first write may normalise (an empty proxy server, a password
// without a user name); from then on a write and a read give the same items back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "server/engine/TargetDataFile.h"

using namespace kavo::engine;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::filesystem::path g_template;

ItemList ListOf(std::vector<TargetItemRef> items) {
    ItemList list;
    list.ReplaceAll(std::move(items));
    return list;
}

DataFileReadResult WriteAndRead(const ItemList& list) {
    std::string reason;
    std::optional<std::string> bytes = BuildTargetData(g_template, list, 0, &reason);
    Require(bytes.has_value());
    return ParseTargetData(*bytes, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Passwords are sealed with a key of the fuzzer's own, never the user's.
    char dir[] = "/tmp/kavo-fuzz-datafile-XXXXXX";
    Require(::mkdtemp(dir) != nullptr);
    ::setenv("KAVO_PLATFORM_DIR", dir, 1);
    g_template = std::filesystem::path(dir) / "root.xml";
    std::ofstream(g_template) << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DataFileReadResult first = ParseTargetData(bytes, 9 * 3600);
    if (!first.ok) {
        Require(first.items.empty());
        return 0;
    }
    for (const TargetItemRef& item : first.items) {
        Require(item && !item->name.empty() && !item->targetUrl.empty());
    }
    DataFileReadResult normalised = WriteAndRead(ListOf(first.items));
    Require(normalised.ok && normalised.items.size() == first.items.size());
    DataFileReadResult again = WriteAndRead(ListOf(normalised.items));
    Require(again.ok && again.items.size() == normalised.items.size());
    for (std::size_t i = 0; i < again.items.size(); ++i) {
        Require(*again.items[i] == *normalised.items[i]);
    }
    return 0;
}
