#pragma once

#include <cstdint>
#include <string>

#include "server/engine/CalendarTime.h"
#include "server/engine/Digest.h"

namespace kavo::engine {

// Check methods (CheckState::checkMethods). No method set: the item is never checked automatically.
inline constexpr std::uint16_t kCheckModifiedSince = 1;
inline constexpr std::uint16_t kCheckContentLength = 2;
inline constexpr std::uint16_t kCheckDigest = 4;
inline constexpr std::uint16_t kCheckMetaTag = 8;

// Content filter flags (CheckState::filterFlags). 0: no filter.
inline constexpr std::uint16_t kFilterDelete = 1;       // delete the matched parts
inline constexpr std::uint16_t kFilterExtract = 2;      // keep only the matched parts
inline constexpr std::uint16_t kFilterIgnoreCase = 4;   // letters match regardless of case
inline constexpr std::uint16_t kFilterGlobal = 8;       // match more than once
inline constexpr std::uint16_t kFilterTagRemoval = 16;  // the property sheet's tag removal, with 1

// What detection knows about a page as last seen; read and written by the HTTP connection.
// Text is CP932.
struct CheckState {
    std::uint16_t checkMethods = kCheckModifiedSince | kCheckContentLength;
    std::uint16_t filterFlags = 0;
    CalendarTime lastModified;  // UTC; never set: unknown
    CalendarTime lastOpened;    // UTC; when the user last opened the page
    std::int32_t size = -1;     // content length after the filter; -1: unknown
    Md5Digest digest;           // of the converted, filtered content; all 0: none
    std::string metaText;       // the WWWC META tag's CONTENT, blanks removed
    std::string filterPattern;  // regular expression of the content filter

    friend bool operator==(const CheckState&, const CheckState&) = default;
};

}  // namespace kavo::engine
