// The INI reader on any bytes: a document parses, answers its sections and keys, takes an edit
// and writes itself out; what it writes parses again to the same sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/IgnoreFailure.h"
#include "platform/profile/IniDocument.h"

using kavo::profile::detail::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::Parse(bytes);
    for (const std::string& section : doc.Sections()) {
        for (const std::string& key : doc.Keys(section)) {
            kavo::IgnoreFailure(doc.Get(section, key),
                                "any value will do; reading it must not crash");
        }
    }
    doc.Set("Oskel", "Use", "1");
    if (doc.Get("Oskel", "Use") != std::optional<std::string>("1")) {
        std::abort();
    }
    const std::string written = doc.Serialize();
    if (IniDocument::Parse(written).Sections() != doc.Sections()) {
        std::abort();
    }
    if (!doc.RemoveKey("Oskel", "Use")) {
        std::abort();  // the key set above
    }
    kavo::IgnoreFailure(doc.RemoveSection("History"), "the bytes may have no such section");
    return 0;
}
