#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/engine/CalendarTime.h"
#include "server/engine/CheckState.h"
#include "server/engine/Digest.h"

namespace kavo::regexp {
class RegExp;
}

namespace kavo::engine {

// How many bytes of the converted page the WWWC META tag is looked for in.
inline constexpr std::size_t kMetaWindowBytes = 1000;

// The working values of one response, held by the connection that receives it and handed to the
// detection steps. Text is CP932 once converted.
struct DetectionResponse {
    bool checkMode = true;            // false: an information fetch (the whole body is always read)
    CalendarTime lastModified;        // the response's Last-Modified (UTC); never set when absent
    std::int32_t contentLength = -1;  // the Content-Length header; -1 when absent
    std::int32_t comparedSize = -1;   // the size compared with the stored one; -1 until known
    std::string body;                 // as received; converted and filtered by the final step
    Md5Digest newDigest;              // set by the final step
    std::string metaText;             // the META value the partial-body step found
    bool decided = false;
    bool changed = false;
    // Set by the partial-body step once the converted body is past the META window, so that
    // later pieces are not converted again for nothing.
    bool metaWindowPassed = false;
    // Room the body steps convert into; kept from one response to the next with the body's.
    std::string converted;

    // Back to a new response, keeping the room of the two texts unless it has grown past
    // `keepBytes` (a large page's room goes back to the allocator instead). True when some room
    // went back.
    bool Reset(bool checkModeOfNext, std::size_t keepBytes);
};

// At the end of the headers (both modes). Refreshes the stored last modified and, without a
// filter, the size; decides by modified-since or content length when those methods can. True
// when decided (response.decided / response.changed hold the answer); a check ends there.
bool HeaderStep(DetectionResponse& response, CheckState& state);

// After each piece of body, in check mode with the META method. True when the META tag was found
// within the first kMetaWindowBytes of the converted body: response.changed then says whether its
// value differs from the stored META text (which is updated), and the check ends.
bool PartialBodyStep(regexp::RegExp& regexp, DetectionResponse& response, CheckState& state);

// At the end of the body (both modes): converts the body to Shift_JIS in place, applies the
// filter, takes size and digest, refreshes the stored values (and the META text in information
// mode). Returns whether a change was found by the size or digest methods. A check without a
// filter needs only the digest of the converted page: it is taken while the page is converted,
// and the body then stays as received.
bool FinalBodyStep(regexp::RegExp& regexp, DetectionResponse& response, CheckState& state);

// The CONTENT value of the first WWWC META tag in `text` (CP932), with every LF, CR, space, TAB
// and other control character removed; nullopt when there is none or its value is not in double
// quotes.
[[nodiscard]] std::optional<std::string> ExtractMeta(regexp::RegExp& regexp, std::string_view text);

// Applies the content filter (kFilter* flags, CP932 pattern) to `body` in place: delete or
// extract the matches. Neither flag, or a pattern the service rejects: the body is unchanged.
void ApplyFilter(regexp::RegExp& regexp, std::uint16_t filterFlags, std::string_view pattern,
                 std::string& body);

}  // namespace kavo::engine
