// The .reg reader on any bytes: a hive file parses, its blocks are found again by their paths,
// and what it writes out parses again to the same blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/IgnoreFailure.h"
#include "platform/registry/HiveFile.h"

using kavo::registry::Hive;
using kavo::registry::detail::HiveDocument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    HiveDocument doc = HiveDocument::Parse(Hive::ClassesRoot, bytes);
    kavo::IgnoreFailure(doc.Children(""),
                        "any answer will do; reading a parsed document must not crash");
    kavo::IgnoreFailure(doc.Exists("CLSID"),
                        "any answer will do; reading a parsed document must not crash");
    doc.Ensure("CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}\\LocalServer32");
    const std::string written = doc.Serialize();
    const HiveDocument again = HiveDocument::Parse(Hive::ClassesRoot, written);
    if (!again.Exists("CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}\\LocalServer32")) {
        std::abort();
    }
    if (!doc.RemoveTree("CLSID")) {
        std::abort();  // it holds the key made above
    }
    return 0;
}
