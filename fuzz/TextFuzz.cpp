// The CP932 conversions and searches on any bytes: no memory errors, and the results keep the
// promises of their interfaces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"

using namespace kavo::text;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::u16string wide = AnsiToWide(bytes);
    Require(wide.size() <= size);
    kavo::IgnoreFailure(WideToAnsi(wide),
                        "any text will do; converting it must not crash or overrun");
    // The same bytes read as UTF-16 exercise unpaired surrogates and unmappable characters.
    const std::u16string_view asWide(reinterpret_cast<const char16_t*>(data), size / 2);
    Require(WideToAnsi(asWide).size() <= 2 * asWide.size());

    std::string utf8;
    if (TryToUtf8(bytes, utf8)) {
        std::string back;
        Require(TryFromUtf8(utf8, back));  // our own UTF-8 is always well-formed
    }
    std::string ansi;
    if (TryFromUtf8(bytes, ansi)) {
        Require(ansi.size() <= size);
    }
    Require(ToUtf8(bytes).size() <= 3 * size);
    kavo::IgnoreFailure(FromUtf8(bytes),
                        "any text will do; converting it must not crash or overrun");

    // First byte: where the needle starts; the needle is up to 8 bytes of the rest.
    if (size > 1) {
        const std::string_view text = bytes.substr(1);
        const std::size_t at = data[0] % text.size();
        const std::string_view needle = text.substr(at, data[0] % 9);
        const std::size_t found = Find(text, needle);
        Require(found == std::string_view::npos || text.substr(found, needle.size()) == needle);
        const std::size_t foundIgnoringCase = FindIgnoreCase(text, needle);
        Require(foundIgnoringCase == std::string_view::npos ||
                EqualsIgnoreCase(text.substr(foundIgnoringCase, needle.size()), needle));
        Require(foundIgnoringCase <= found || found == std::string_view::npos);
        kavo::IgnoreFailure(StartsWithIgnoreCase(text, needle),
                            "any text will do; converting it must not crash or overrun");
    }
    Require(ToLowerAnsi(bytes).size() == size);
    Require(ToUpperAnsi(bytes).size() == size);
    return 0;
}
