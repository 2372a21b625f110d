#pragma once

// The text conversions of the script object, on CP932 byte strings.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::tovel {

// EncodeString: UTF-8 first when `utf`, then every byte escaped.
std::string EncodeScriptString(std::string_view cp932, bool utf);
// EncodeString2: 1 UTF-8, 2 EUC-JP, 3 ISO-2022-JP, anything else the Shift_JIS bytes; escaped.
std::string EncodeScriptString2(std::string_view cp932, std::int32_t code);
// DecodeString: percent-decoded, recognised and converted to Shift_JIS, then from UTF-8 when
// `utf`.
std::string DecodeScriptString(std::string_view text, bool utf);

}  // namespace kavo::tovel

#include "platform/text/MbcsString.h"

namespace kavo::tovel {
// `text` cut to at most `maxBytes` bytes, never inside a double-byte character.
using text::CutAnsi;
}  // namespace kavo::tovel
