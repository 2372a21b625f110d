#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/engine/CheckState.h"
#include "server/engine/FetchOwner.h"

namespace kavo::engine {

struct FetchDiagnosis;

// Why an item's last check ended as it did.
enum class ReasonKind : int {
    None = 0,      // never checked since the reasons were kept
    LastModified,  // changed: the server's Last-Modified is later (detail: the new date)
    Size,          // changed: the size differs (detail: "old -> new")
    Digest,        // changed: the content digest differs
    Meta,          // changed: the WWWC META text differs (detail: the new text)
    NotModified,   // unchanged: the server answered 304
    NotNewer,      // unchanged: Last-Modified is not later
    Same,          // unchanged: size, digest or META text as before
    Opened,        // the user opened the page
    Resolve,       // the host name lookup failed (detail: the host)
    Connect,       // connecting failed (detail: the socket's error)
    Tls,           // the TLS connection or the certificate failed (detail: why)
    Send,          // the request could not be sent
    Receive,       // receiving failed or the response was cut short
    HttpStatus,    // a status the check does not take (detail: the status line)
    BadResponse,   // a response that cannot be read (a redirect without Location, a line too long)
    HttpsOff,      // an https page while https checks are off
    BadUrl,        // not an address a check can fetch
    TimedOut,      // the check took longer than the time-out (detail: seconds)
    Cancelled,     // the check was stopped
    Offline,       // the machine was not connected
    RedirectLoop,  // redirected to the address being fetched
};

struct VerdictReason {
    ReasonKind kind = ReasonKind::None;
    std::string detail;  // CP932

    friend bool operator==(const VerdictReason&, const VerdictReason&) = default;
};

// A stable English key ("last-modified", "https-off", ...), for files and scripts.
[[nodiscard]] std::string_view ReasonKey(ReasonKind kind);
[[nodiscard]] std::optional<ReasonKind> ReasonFromKey(std::string_view key);
// What the user reads (CP932); empty for None.
[[nodiscard]] std::string ReasonText(const VerdictReason& reason);

// The reason of a finished request: the outcome, the item's detection data before the request
// and after it, and what the connection saw.
[[nodiscard]] VerdictReason ExplainOutcome(FetchOutcome outcome, const CheckState& before,
                                           const CheckState& after,
                                           const FetchDiagnosis& diagnosis);
// The reason of a request that could not start.
[[nodiscard]] VerdictReason ExplainStartFailure(const FetchDiagnosis& diagnosis);

}  // namespace kavo::engine
