#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/NetTypes.h"
#include "server/engine/AddressCache.h"
#include "server/engine/CheckState.h"
#include "server/engine/FetchOwner.h"
#include "server/engine/UpdateDetection.h"

namespace kavo::net {
class HostLookup;
class SecureSocket;
}  // namespace kavo::net
namespace kavo::regexp {
class RegExp;
}

namespace kavo::engine {

// Bounds that keep a hostile server from making a connection hold unbounded memory. Far above
// what real pages need; a response that goes past one ends as a failure.
struct FetchLimits {
    std::size_t maxLineBytes = 64 * 1024;         // one status or header line -> BadResponse
    std::size_t maxHeaderBytes = 1024 * 1024;     // all header lines together -> BadResponse
    std::size_t maxBodyBytes = 32 * 1024 * 1024;  // bytes after the headers -> ReceiveFailed
};

// The status code of an HTTP status line ("HTTP/1.0 200 OK"): the number after the first word;
// nullopt when there is none or it does not fit an int.
[[nodiscard]] std::optional<int> ParseStatusCode(std::string_view line);

// Why the last request of a connection ended as it did, beyond its FetchOutcome: readable by the
// owner inside its callback (and until the next start).
struct FetchDiagnosis {
    enum class Start { Started, BadUrl, HttpsOff, NoSocket };
    Start start = Start::Started;
    int status = 0;          // the status code of the response; 0: none came
    std::string statusLine;  // the status line (at most 200 bytes)
    std::string host;        // the host name looked up (the proxy's through a proxy)
    net::NetError netError = net::NetError::None;  // of a failed connect or receive
    std::string tlsError;                          // why the TLS connection failed
};

// One HTTP/1.0 GET at a time over a non-blocking socket on the owning thread's event loop, handed
// to update detection and reported to the owner through exactly one FetchOwner callback.
//
// Check mode (BeginCheck) may end as soon as the headers or the start of the body decide;
// information mode (BeginInfo) reads the whole response and returns header text and body. Before
// each start the owner may set the cache-address flag, the credentials and the proxy; Close
// clears the credentials and the proxy again. The connection is reused for successive requests.
// The check state passed to a start must stay alive until the callback or Close.
class FetchConnection {
  public:
    FetchConnection(FetchOwner& owner, std::int32_t index, FetchLimits limits = {},
                    AddressCache& addressCache = AddressCache::Instance());
    ~FetchConnection();
    FetchConnection(const FetchConnection&) = delete;
    FetchConnection& operator=(const FetchConnection&) = delete;

    // Start a request. False: it could not start (not an http URL, no socket, or a cached
    // address that failed at once) and no callback follows. True: exactly one callback follows
    // unless Close comes first.
    [[nodiscard]] bool BeginCheck(std::string_view url, CheckState& state);
    [[nodiscard]] bool BeginInfo(std::string_view url, CheckState& state);

    // Stops the request (socket, pending lookup) and resets the per-request settings; no callback
    // follows. Safe at any time, also inside a callback.
    void Close();

    // Whether the server address may come from the address cache; default true, kept by Close.
    void SetCacheAddress(bool on) { cacheAddress_ = on; }
    // Whether https URLs are fetched (over TLS); default false, kept by Close.
    void SetCheckHttps(bool on) { checkHttps_ = on; }
    const FetchDiagnosis& diagnosis() const { return diagnosis_; }
    // Turns Basic authentication on with these credentials (CP932 bytes).
    void SetCredentials(std::string_view userName, std::string_view password);
    // Connect through this proxy; its credentials go in Proxy-Authorization when either is set.
    void SetProxy(std::string_view host, std::int32_t port, std::string_view userName,
                  std::string_view password);

    std::int32_t index() const { return index_; }
    void SetIndex(std::int32_t index) { index_ = index; }
    // True from a successful start until the callback or Close.
    bool IsBusy() const { return busy_; }

  private:
    bool Start(std::string_view url, CheckState& state, bool checkMode);
    void OnLookup(net::Ipv4Address address, net::NetError error);
    void OnConnected(net::NetError error);
    void OnReadable();
    void OnClosed(net::NetError error);
    // Returns false when the request ended (reported, or the connection was reused or destroyed
    // by the owner): the caller must then leave at once.
    bool Process(const char* data, std::size_t length);
    bool ProcessLine(std::string_view line);
    bool EndHeaders();
    std::string BuildRequest() const;
    std::string BuildTunnelRequest() const;
    void StartLookup();
    bool CreateSocket();
    void CloseSocket();
    void ResetRequest();
    // Empties the response's texts, giving back room a large page made them grow to.
    void ReleaseRoom();
    // Close the socket, then one callback. Both return false (see Process).
    bool Finish(FetchOutcome outcome);
    bool Complete();  // state done: report the result in the mode's form

    FetchOwner& owner_;
    std::int32_t index_;
    FetchLimits limits_;
    AddressCache& addressCache_;
    std::unique_ptr<net::SecureSocket> socket_;
    std::unique_ptr<net::HostLookup> lookup_;
    std::unique_ptr<regexp::RegExp> regexp_;

    bool checkMode_ = true;
    std::string requestPath_;
    std::string host_;
    std::uint16_t port_ = 80;
    bool cachedAddressInUse_ = false;
    bool authenticate_ = false;
    std::string userName_, password_;
    bool useProxy_ = false;
    std::string proxyHost_;
    std::int32_t proxyPort_ = 0;
    std::string proxyUserName_, proxyPassword_;
    std::string canonicalUrl_;
    std::string lineBuffer_;
    std::size_t headerBytes_ = 0;
    std::size_t bodyBytesReceived_ = 0;
    std::int64_t declaredLength_ = -1;  // Content-Length as declared; -1 when absent
    std::string headerText_;
    DetectionResponse response_;
    bool redirectPending_ = false;
    bool permanentRedirect_ = false;
    int state_ = 0;  // 0 status line, 1 headers, 2 body, 3 done
    FetchOutcome result_ = FetchOutcome::Unchanged;
    CheckState* checkState_ = nullptr;
    bool cacheAddress_ = true;
    bool checkHttps_ = false;
    bool secure_ = false;  // this request speaks TLS
    FetchDiagnosis diagnosis_;
    bool busy_ = false;
    // Inside a start: failures of the synchronous part make the start return false instead of
    // calling the owner back from inside the start.
    bool starting_ = false;
    bool startFailed_ = false;
};

}  // namespace kavo::engine
