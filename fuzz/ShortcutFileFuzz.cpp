// The ".url" reader on any bytes: the address it finds is a line of the file that begins with
// "URL=http://" (any case), without its "URL=" and line feed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "server/settings/FavoritesImport.h"

namespace {
std::filesystem::path g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/kavo-fuzz-shortcut-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::abort();
    }
    g_file = std::filesystem::path(dir) / "page.url";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::optional<std::string> url = kavo::settings::ReadShortcutUrl(g_file);
    if (url) {
        if (url->size() < 7 || url->find('\n') != std::string::npos ||
            bytes.find(*url) == std::string_view::npos) {
            std::abort();
        }
    }
    return 0;
}
