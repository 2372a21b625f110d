/*
 * Converts a whole string through iconv, piece by piece through a buffer, and returns either the
 * complete result or nullopt, never partial text.
 */
#include "platform/registry/Codec.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace kavo::registry::detail {

std::optional<std::string> Convert(std::string_view input, const char* from, const char* to) {
    if (input.empty())
        return std::string();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    std::vector<char> buffer(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), outPtr);
        // E2BIG only means the buffer is full: the output so far is kept and the loop goes on.
        // Other errors, such as a sequence cut off at the end of the input, fail the conversion.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
        if (r != static_cast<size_t>(-1) && r > 0) {
            // Irreversible conversions (substitutions) would not read back the same.
            ok = false;
            break;
        }
    }
    if (ok) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        // A null input makes iconv write the closing shift sequence that a stateful encoding may
        // need.
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            ok = false;
        out.append(buffer.data(), outPtr);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

}  // namespace kavo::registry::detail
