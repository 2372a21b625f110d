#pragma once

#include <cstdint>
#include <string>

namespace kavo::engine {

// How one request of a FetchConnection ended (the values are fixed: owners store and compare
// them as numbers).
enum class FetchOutcome : std::int32_t {
    ResolveFailed = 0,  // the name lookup failed
    SelectFailed = 1,   // socket event registration failed
    ConnectFailed = 2,  // connecting failed
    SendFailed = 3,     // the request could not be sent in one call
    ReceiveFailed = 4,  // receiving failed, the connection closed before the response was
                        // complete, or the response went past the connection's limits
    Unchanged = 5,      // detection found no update (also: status 304)
    Changed = 6,        // detection found an update
    BadResponse = 7,    // a status other than 200, 301, 302, 304, 307, a redirect without
                        // Location, a header line over the limit, or an unusable Location
};

// Receives the one result of each request a FetchConnection was started on. Every call arrives
// on the thread that owns the connection, from its event loop (never from inside BeginCheck or
// BeginInfo). The owner may Close, restart or destroy the connection inside any callback.
class FetchOwner {
  public:
    // Check mode result, and every failure in either mode.
    virtual void OnFinished(std::int32_t index, FetchOutcome outcome) = 0;
    // Information mode result: every header line received (status line included), each followed
    // by CR LF, and the body converted to Shift_JIS and filtered.
    virtual void OnFetched(std::int32_t index, const std::string& headerText,
                           const std::string& body) = 0;
    // The server redirected; the connection is already closed and reports nothing else for this
    // request.
    virtual void OnRedirected(std::int32_t index, const std::string& newUrl, bool permanent) = 0;

  protected:
    ~FetchOwner() = default;
};

}  // namespace kavo::engine
