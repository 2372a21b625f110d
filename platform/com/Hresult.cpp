/*
 * Formats an HRESULT as eight upper-case hexadecimal digits, so E_FAIL gives 0x80004005.
 */
#include "platform/com/Hresult.h"

#include <cstdio>

namespace kavo::com {

std::string HresultToHex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace kavo::com
