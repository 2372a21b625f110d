/*
 * Runs one HTTP GET at a time, either to check a page for changes or to fetch it, driven by
 * signals of the socket and the host lookup. Start validates the URL and finds an address,
 * OnLookup connects, OnConnected sends the request, and OnReadable and OnClosed feed the bytes to
 * Process, which moves state_ from the status line to done. A running request ends in Finish,
 * Complete or a redirect, which close the socket before calling the owner. From then on the owner
 * may reuse the connection, so a false result tells the callers to return without touching
 * members.
 */
#include "server/engine/FetchConnection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/inet/HttpDate.h"
#include "platform/inet/Url.h"
#include "platform/net/HostLookup.h"
#include "platform/net/SecureSocket.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AsciiText.h"
#include "platform/text/MbcsString.h"
#include "server/engine/Digest.h"
#include "server/engine/FreeMemory.h"

namespace kavo::engine {
namespace {

// Sizes of the URL parts a request accepts (the buffers of the URL service include the NUL).
constexpr std::size_t kCanonicalUrlBuffer = 3000;
constexpr std::size_t kHostBuffer = 200;
constexpr std::size_t kUserBuffer = 200;
constexpr std::size_t kPasswordBuffer = 200;
constexpr std::size_t kPathBuffer = 1000;
constexpr std::size_t kExtraBuffer = 1000;
constexpr std::size_t kRedirectBuffer = 1000;
// One receive takes what the system has, up to this much: a loopback or LAN page of some tens of
// kilobytes then comes in one or two pieces instead of many, each a trip through the event loop.
constexpr std::size_t kReceiveBuffer = 64 * 1024;
constexpr std::size_t kBodyReserveBytes = 4 * 1024 * 1024;
// The room of the body and its conversion is kept for the next request up to this size; a
// larger page's room goes back to the system when its request ends.
constexpr std::size_t kKeptRoomBytes = 256 * 1024;
constexpr std::size_t kStatusLineKept = 200;

// Process relies on this order of stages; kDone can follow directly on each of the others, for
// example on a 304 status line.
enum State { kStatusLine = 0, kHeaders = 1, kBody = 2, kDone = 3 };

bool HasControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast a byte such as 0x82 would be negative where char is signed, and would
        // pass for a control character.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

std::string_view CutFragment(std::string_view url) {
    // Without a '#', find gives npos and the whole text is kept.
    return url.substr(0, url.find('#'));
}

// A decimal Content-Length, saturated at INT64_MAX; -1 when it is not one.
std::int64_t ParseContentLength(std::string_view value) {
    value = text::TrimLeftAscii(value);
    std::int64_t number = 0;
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        const int digit = value[digits] - '0';
        // The test comes before the multiplication, so nothing overflows, and once the number is
        // INT64_MAX further digits leave it there.
        number = number > (INT64_MAX - digit) / 10 ? INT64_MAX : number * 10 + digit;
        ++digits;
    }
    return digits == 0 ? -1 : number;
}

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    return at;
}

}  // namespace

// The first word is not compared with anything: "HTTP/1.0 200 OK" gives 200, and so would any
// other word in front of the number. A line with no number after its first word gives nullopt.
std::optional<int> ParseStatusCode(std::string_view line) {
    // As the format "%100s %d" reads it: blanks, a word of up to 100 characters, blanks, a
    // decimal number with an optional sign. A number beyond int is no status code.
    std::size_t at = SkipSpaces(line, 0);
    const std::size_t wordStart = at;
    while (at < line.size() && at - wordStart < 100 &&
           !(line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) {
        ++at;
    }
    if (at == wordStart) {
        return std::nullopt;
    }
    at = SkipSpaces(line, at);
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
        negative = line[at] == '-';
        ++at;
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        value = value * 10 + (line[at] - '0');
        // Leaving the loop here keeps the 64-bit value from overflowing on a long run of digits.
        // INT_MAX + 1 is let through because with a minus sign it is INT_MIN; the range test below
        // refuses it without one.
        if (value > std::int64_t{INT_MAX} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (digits == 0 || value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

namespace {

// A date that cannot be read or represented gives the unset time, the same as a response without
// the header.
CalendarTime ParseLastModified(std::string_view value) {
    if (const auto seconds = inet::ParseHttpDate(value)) {
        if (const auto time = FromEpochSeconds(seconds->time_since_epoch().count())) {
            return *time;
        }
    }
    return {};
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
    return Base64Encode(user + ':' + password);
}

}  // namespace

FetchConnection::FetchConnection(FetchOwner& owner, std::int32_t index, FetchLimits limits,
                                 AddressCache& addressCache)
    : owner_(owner),
      index_(index),
      limits_(limits),
      addressCache_(addressCache),
      socket_(std::make_unique<net::SecureSocket>()),
      lookup_(std::make_unique<net::HostLookup>()),
      regexp_(regexp::CreateRegExp()) {
    // The socket is both sender and context object, so these connections end with the socket this
    // object owns. The lookup below is wired the same way.
    QObject::connect(socket_.get(), &net::SecureSocket::connected, socket_.get(),
                     [this](net::NetError error) { OnConnected(error); });
    QObject::connect(socket_.get(), &net::SecureSocket::readable, socket_.get(),
                     [this] { OnReadable(); });
    QObject::connect(socket_.get(), &net::SecureSocket::closed, socket_.get(),
                     [this](net::NetError error) { OnClosed(error); });
    QObject::connect(
        lookup_.get(), &net::HostLookup::finished, lookup_.get(),
        [this](net::Ipv4Address address, net::NetError error) { OnLookup(address, error); });
}

FetchConnection::~FetchConnection() = default;

// Start keeps these settings and the proxy's, while Close drops them. They must therefore be set
// after a Close and before the Begin call they are meant for.
void FetchConnection::SetCredentials(std::string_view userName, std::string_view password) {
    authenticate_ = true;
    userName_ = userName;
    password_ = password;
}

void FetchConnection::SetProxy(std::string_view host, std::int32_t port, std::string_view userName,
                               std::string_view password) {
    useProxy_ = true;
    proxyHost_ = host;
    proxyPort_ = port;
    proxyUserName_ = userName;
    proxyPassword_ = password;
}

bool FetchConnection::BeginCheck(std::string_view url, CheckState& state) {
    return Start(url, state, true);
}

bool FetchConnection::BeginInfo(std::string_view url, CheckState& state) {
    return Start(url, state, false);
}

void FetchConnection::Close() {
    CloseSocket();
    ResetRequest();
}

// Ends the network side alone. The request's data and settings stay, which lets Start, Finish and
// Complete use it while they still need them.
void FetchConnection::CloseSocket() {
    lookup_->Cancel();
    socket_->Close();
    busy_ = false;
}

// Goes further than the clearing in Start: it also forgets the credentials, the proxy and the URL
// parts, so a later request begins without settings from this one.
void FetchConnection::ResetRequest() {
    authenticate_ = false;
    userName_.clear();
    password_.clear();
    useProxy_ = false;
    proxyHost_.clear();
    proxyPort_ = 0;
    proxyUserName_.clear();
    proxyPassword_.clear();
    requestPath_.clear();
    host_.clear();
    port_ = 80;
    canonicalUrl_.clear();
    lineBuffer_.clear();
    headerBytes_ = 0;
    bodyBytesReceived_ = 0;
    declaredLength_ = -1;
    headerText_.clear();
    ReleaseRoom();
    redirectPending_ = false;
    permanentRedirect_ = false;
    state_ = kStatusLine;
    result_ = FetchOutcome::Unchanged;
    cachedAddressInUse_ = false;
}

void FetchConnection::ReleaseRoom() {
    bool released = response_.Reset(checkMode_, kKeptRoomBytes);
    for (std::string* text : {&lineBuffer_, &headerText_}) {
        if (text->capacity() > kKeptRoomBytes) {
            // clear() would keep the capacity; swapping with a temporary frees it.
            std::string().swap(*text);
            released = true;
        }
    }
    // The process is asked to return memory just when a large buffer was really freed, not after
    // each small page.
    if (released) {
        GiveBackFreeMemory();
    }
}

// Returns false when the request could not be started, with the reason in diagnosis_. The state is
// kept by pointer, so the caller must keep it alive until the request has ended.
bool FetchConnection::Start(std::string_view url, CheckState& state, bool checkMode) {
    CloseSocket();
    checkState_ = &state;
    // Set ahead of ReleaseRoom, which passes the mode on to response_.Reset.
    checkMode_ = checkMode;
    // What a previous request left behind, keeping the settings made for this one.
    lineBuffer_.clear();
    headerBytes_ = 0;
    bodyBytesReceived_ = 0;
    declaredLength_ = -1;
    headerText_.clear();
    ReleaseRoom();
    redirectPending_ = false;
    permanentRedirect_ = false;
    state_ = kStatusLine;
    cachedAddressInUse_ = false;
    diagnosis_ = FetchDiagnosis{};
    // The reason is written before the steps it covers, so each early return below leaves the
    // right one behind. It moves on to NoSocket and then Started as the steps succeed.
    diagnosis_.start = FetchDiagnosis::Start::BadUrl;

    const std::optional<std::string> canonical = inet::CanonicalizeUrl(url);
    const std::optional<inet::UrlParts> parts = inet::CrackUrl(url);
    // Tested apart from the other refusals so that a switched-off https is reported as such and
    // not as a bad URL.
    if (parts && parts->scheme == "https" && !checkHttps_) {
        diagnosis_.start = FetchDiagnosis::Start::HttpsOff;
        return false;
    }
    secure_ = parts && parts->scheme == "https";
    // The limits count a closing NUL, hence >=: a host of 199 characters is accepted, one of 200
    // is refused.
    if (!canonical || !parts || (parts->scheme != "http" && !secure_) ||
        canonical->size() >= kCanonicalUrlBuffer || parts->host.size() >= kHostBuffer ||
        parts->user.size() >= kUserBuffer || parts->password.size() >= kPasswordBuffer ||
        parts->path.size() >= kPathBuffer || parts->extra.size() >= kExtraBuffer) {
        return false;
    }
    canonicalUrl_ = *canonical;
    host_ = parts->host;
    // The fragment is the client's own: it never goes on the request line.
    requestPath_ = parts->path + std::string(CutFragment(parts->extra));
    port_ = parts->port;
    // Nothing of the URL may split the request line or add header lines.
    if (host_.empty() || HasControlOrBlank(host_) || HasControlOrBlank(requestPath_)) {
        return false;
    }
    // A user name in the URL takes the place of one given through SetCredentials.
    if (!parts->user.empty()) {
        authenticate_ = true;
        userName_ = parts->user;
        password_ = parts->password;
    }
    diagnosis_.start = FetchDiagnosis::Start::NoSocket;
    if (!CreateSocket()) {
        return false;
    }
    diagnosis_.start = FetchDiagnosis::Start::Started;
    busy_ = true;
    // With a cached address OnLookup runs inside this call. While starting_ is set it records a
    // failure in startFailed_ instead of calling the owner, so the caller learns of it from the
    // return value alone.
    starting_ = true;
    startFailed_ = false;
    // Behind a proxy the proxy's address is the one needed; the target's name is left for the
    // proxy to resolve.
    const std::string& key = useProxy_ ? proxyHost_ : host_;
    diagnosis_.host = key;
    const std::optional<net::Ipv4Address> cached =
        cacheAddress_ ? addressCache_.Find(key) : std::nullopt;
    if (cached) {
        // Remembered so that a failed connect may be due to an old address, which earns one fresh
        // lookup in OnConnected.
        cachedAddressInUse_ = true;
        OnLookup(*cached, net::NetError::None);
    } else {
        StartLookup();
    }
    starting_ = false;
    if (startFailed_) {
        CloseSocket();
        return false;
    }
    return true;
}

void FetchConnection::StartLookup() {
    diagnosis_.host = useProxy_ ? proxyHost_ : host_;
    lookup_->Start(diagnosis_.host);
}

// Also used for the second attempt after a stale address, so the TLS and tunnel settings are made
// here, anew for each socket.
bool FetchConnection::CreateSocket() {
    if (!socket_->Create()) {
        return false;
    }
    if (secure_) {
        // The name given is the target's, also when the connection itself goes to a proxy.
        socket_->SetTls(host_);
        if (useProxy_) {
            socket_->SetTunnel(BuildTunnelRequest());
        }
    }
    return true;
}

std::string FetchConnection::BuildTunnelRequest() const {
    // The proxy sees only where the tunnel goes and its own credentials.
    const std::string authority = host_ + ':' + std::to_string(port_);
    std::string request =
        "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\nUser-Agent: Tovel";
    if (!proxyUserName_.empty() || !proxyPassword_.empty()) {
        request +=
            "\r\nProxy-Authorization: Basic " + BasicCredentials(proxyUserName_, proxyPassword_);
    }
    return request + "\r\n\r\n";
}

void FetchConnection::OnLookup(net::Ipv4Address address, net::NetError error) {
    if (error != net::NetError::None) {
        if (starting_) {
            startFailed_ = true;
            return;
        }
        Finish(FetchOutcome::ResolveFailed);
        return;
    }
    const std::string& key = useProxy_ ? proxyHost_ : host_;
    // Stored whatever cacheAddress_ says; in Start that flag decides just whether the cache is
    // read.
    addressCache_.Store(key, address);
    // A socket whose connect failed cannot connect again (the fresh lookup after a stale cached
    // address comes here with one).
    if (socket_->state() != net::SecureSocket::State::Created && !CreateSocket()) {
        if (starting_) {
            startFailed_ = true;
            return;
        }
        Finish(FetchOutcome::SelectFailed);
        return;
    }
    const std::int32_t port = useProxy_ ? proxyPort_ : port_;
    // The range is tested before the cast, which would otherwise wrap: port 65616 would turn into
    // 80.
    const net::NetError connectError =
        port >= 1 && port <= 65535 ? socket_->Connect(address, static_cast<std::uint16_t>(port))
                                   : net::NetError::Other;
    if (connectError != net::NetError::None) {
        if (starting_) {
            startFailed_ = true;
            return;
        }
        Finish(FetchOutcome::ConnectFailed);
    }
}

void FetchConnection::OnConnected(net::NetError error) {
    diagnosis_.netError = error;
    if (error == net::NetError::TlsFailed) {
        // The address answered: the server's certificate or its TLS failed, not the address.
        diagnosis_.tlsError = socket_->TlsError();
        Finish(FetchOutcome::ConnectFailed);
        return;
    }
    if (error != net::NetError::None) {
        const std::string& key = useProxy_ ? proxyHost_ : host_;
        // The address is dropped on a failed connect even if it came from a fresh lookup, so the
        // next request does not begin with it.
        addressCache_.Remove(key);
        if (cachedAddressInUse_) {
            // The cached address is stale: one fresh lookup.
            cachedAddressInUse_ = false;
            StartLookup();
            return;
        }
        Finish(FetchOutcome::ConnectFailed);
        return;
    }
    const std::string request = BuildRequest();
    const net::IoResult sent = socket_->Send(request.data(), request.size());
    // Nothing here sends a remainder later, so a partly accepted request counts as failed.
    if (sent.error != net::NetError::None || sent.size < request.size()) {
        Finish(FetchOutcome::SendFailed);
    }
}

std::string FetchConnection::BuildRequest() const {
    std::string authority = host_;
    // The default port is left out: http on port 8080 gives "host:8080", https on port 443 just
    // "host".
    if (port_ != (secure_ ? 443 : 80)) {
        authority += ':' + std::to_string(port_);
    }
    // Through a proxy the target is the whole URL, but without user information or fragment:
    // neither is for the proxy's eyes or the server's.
    // Through a tunnel the request is the server's own: the proxy's headers stay out of it.
    const bool viaProxy = useProxy_ && !secure_;
    std::string request = "GET ";
    request += viaProxy ? "http://" + authority + requestPath_ : requestPath_;
    request += " HTTP/1.0\r\nHost: ";
    request += authority;
    // Asking for a close matters for pages without a Content-Length, where OnClosed takes the end
    // of the connection as the end of the page.
    request += "\r\nAccept: */*\r\nUser-Agent: Tovel\r\nConnection: close";
    if (authenticate_) {
        request += "\r\nAuthorization: Basic " + BasicCredentials(userName_, password_);
    }
    if (viaProxy) {
        // Asks the proxy for the origin's current page, since a stored copy could hide an update.
        request += "\r\nPragma: no-cache\r\nCache-Control: no-cache";
        if (!proxyUserName_.empty() || !proxyPassword_.empty()) {
            request += "\r\nProxy-Authorization: Basic " +
                       BasicCredentials(proxyUserName_, proxyPassword_);
        }
    }
    if (checkMode_ && (checkState_->checkMethods & kCheckModifiedSince) != 0) {
        // The later of the two times is sent: opened on 10 May and modified on 3 May asks for
        // changes since 10 May. If neither is set, the header is left out and the server sends the
        // page. A fetch outside check mode wants the page itself, so it sends no condition.
        const CalendarTime& since =
            CompareTimes(checkState_->lastOpened, checkState_->lastModified) > 0
                ? checkState_->lastOpened
                : checkState_->lastModified;
        if (IsSet(since)) {
            if (const auto seconds = ToEpochSeconds(since)) {
                request +=
                    "\r\nIf-Modified-Since: " +
                    inet::FormatHttpDate(std::chrono::sys_seconds(std::chrono::seconds(*seconds)));
            }
        }
    }
    request += "\r\n\r\n";
    return request;
}

void FetchConnection::OnReadable() {
    char buffer[kReceiveBuffer];
    const net::IoResult received = socket_->Receive(buffer, sizeof buffer - 1);
    if (received.error == net::NetError::WouldBlock) {
        return;
    }
    if (received.error != net::NetError::None) {
        diagnosis_.netError = received.error;
        Finish(FetchOutcome::ReceiveFailed);
        return;
    }
    if (received.size > 0) {
        Process(buffer, received.size);
    }
    // Size 0 is the end of the stream: `closed` follows.
}

void FetchConnection::OnClosed(net::NetError error) {
    // The socket offers every byte before it reports the close; take what may still be there.
    char buffer[kReceiveBuffer];
    for (;;) {
        const net::IoResult received = socket_->Receive(buffer, sizeof buffer - 1);
        if (received.size == 0) {
            break;
        }
        // After false the request is over and its members may already belong to the next one, so
        // not even the diagnosis is touched.
        if (!Process(buffer, received.size)) {
            return;
        }
    }
    diagnosis_.netError = error;
    // A reset may have cut the page anywhere: what came is not the page.
    if (error == net::NetError::None && state_ == kBody && declaredLength_ < 0) {
        response_.changed = FinalBodyStep(*regexp_, response_, *checkState_);
        result_ = response_.changed && checkMode_ ? FetchOutcome::Changed : FetchOutcome::Unchanged;
        state_ = kDone;
        Complete();
        return;
    }
    Finish(FetchOutcome::ReceiveFailed);
}

// Takes a piece cut at any point: an unfinished line waits in lineBuffer_ for the next call.
// Returns true while more data is wanted and false once the request has ended.
bool FetchConnection::Process(const char* data, std::size_t length) {
    std::size_t at = 0;
    while ((state_ == kStatusLine || state_ == kHeaders) && at < length) {
        const char* end = static_cast<const char*>(std::memchr(data + at, '\n', length - at));
        const std::size_t stop = end != nullptr ? static_cast<std::size_t>(end - data) : length;
        for (std::size_t i = at; i < stop; ++i) {
            // Dropping each CR makes lines ending in CR LF and in a bare LF read alike.
            if (data[i] != '\r') {
                lineBuffer_ += data[i];
            }
        }
        // Counts what arrived, line ends included, so "ab" with CR LF adds 4 although the buffer
        // gets 2 characters.
        headerBytes_ += stop - at + (end != nullptr ? 1 : 0);
        // Tested before looking for the line's end, so a server that never sends a newline is
        // stopped too.
        if (lineBuffer_.size() > limits_.maxLineBytes || headerBytes_ > limits_.maxHeaderBytes) {
            return Finish(FetchOutcome::BadResponse);
        }
        if (end == nullptr) {
            return true;
        }
        at = stop + 1;
        const std::string line = std::move(lineBuffer_);
        // A moved-from string has no guaranteed content, so it is emptied before the next line is
        // gathered.
        lineBuffer_.clear();
        if (!ProcessLine(line)) {
            return false;
        }
    }
    if (state_ == kBody) {
        // Bytes behind the headers in the same piece already belong to the body. The rest may be
        // 0, which still has to run through here: with a Content-Length of 0 the page is complete
        // at once.
        const std::size_t rest = length - at;
        const char* piece = data + at;
        if (response_.body.empty() && declaredLength_ > 0) {
            // The page in one allocation when the server says how long it is; a length that
            // may be a lie reserves no more than a large page needs.
            response_.body.reserve(std::min<std::size_t>(
                {static_cast<std::size_t>(std::min<std::int64_t>(declaredLength_, INT32_MAX)),
                 limits_.maxBodyBytes, kBodyReserveBytes}));
        }
        response_.body.append(piece, strnlen(piece, rest));
        // Counts all bytes, also those from a NUL onwards that the append left out, because the
        // declared length covers them as well.
        bodyBytesReceived_ += rest;
        // An oversized page is a failure; comparing a cut one could report a change that is none.
        if (bodyBytesReceived_ > limits_.maxBodyBytes) {
            return Finish(FetchOutcome::ReceiveFailed);
        }
        // The META tag can settle the verdict before the page is complete, and then the rest is
        // not downloaded.
        if (checkMode_ && (checkState_->checkMethods & kCheckMetaTag) != 0 &&
            PartialBodyStep(*regexp_, response_, *checkState_)) {
            result_ = response_.changed ? FetchOutcome::Changed : FetchOutcome::Unchanged;
            state_ = kDone;
        } else if (declaredLength_ < 0 ||
                   bodyBytesReceived_ < static_cast<std::uint64_t>(declaredLength_)) {
            return true;  // without a length only the close ends the body
        } else {
            const bool changed = FinalBodyStep(*regexp_, response_, *checkState_);
            result_ = changed && checkMode_ ? FetchOutcome::Changed : FetchOutcome::Unchanged;
            state_ = kDone;
        }
    }
    if (state_ == kDone) {
        return Complete();
    }
    return true;
}

bool FetchConnection::ProcessLine(std::string_view line) {
    if (state_ == kStatusLine) {
        // An unreadable status line counts as 0 and falls into the default case as a bad response.
        const int status = ParseStatusCode(line).value_or(0);
        diagnosis_.status = status;
        diagnosis_.statusLine = line.substr(0, kStatusLineKept);
        switch (status) {
            case 200:
                state_ = kHeaders;
                break;
            case 301:
            case 302:
            case 307:
                state_ = kHeaders;
                // Stays set until a Location header turns up; EndHeaders treats a redirect that
                // still lacks one as a bad response.
                redirectPending_ = true;
                permanentRedirect_ = status == 301;
                break;
            // The server confirms that nothing is newer than the time sent, so neither headers nor
            // body are needed.
            case 304:
                result_ = FetchOutcome::Unchanged;
                state_ = kDone;
                return true;
            default:
                result_ = FetchOutcome::BadResponse;
                state_ = kDone;
                return true;
        }
        if (!checkMode_) {
            // The header text is for OnFetched, which check mode does not call, so it is gathered
            // for a fetch alone.
            headerText_.append(line).append("\r\n");
        }
        return true;
    }
    if (line.empty()) {
        return EndHeaders();
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = text::TrimLeftAscii(line.substr(colon + 1));
        if (text::EqualsIgnoreCase(name, "Content-Length")) {
            // Detection compares lengths of 31 bits; a longer one is still the length the body
            // must reach.
            declaredLength_ = ParseContentLength(value);
            // A length of 3000000000 is held here as -1, unknown, while declaredLength_ keeps the
            // full value.
            response_.contentLength =
                declaredLength_ <= INT32_MAX ? static_cast<std::int32_t>(declaredLength_) : -1;
            // With a filter the size to compare is that of the filtered content, which the header
            // cannot tell.
            if (checkState_->filterFlags == 0) {
                response_.comparedSize = response_.contentLength;
            }
        } else if (text::EqualsIgnoreCase(name, "Last-Modified")) {
            response_.lastModified = ParseLastModified(value);
        } else if (redirectPending_ && text::EqualsIgnoreCase(name, "Location")) {
            redirectPending_ = false;
            std::string target;
            const std::size_t absolute = value.find("http://");
            if (checkHttps_ && text::StartsWithIgnoreCase(value, "https://")) {
                target = value;
            } else if (absolute != std::string_view::npos) {
                target = value.substr(absolute);
            } else {
                // A relative target is resolved against the URL of this request, so canonicalUrl_
                // must still be the one Start set.
                const std::optional<std::string> combined = inet::CombineUrl(canonicalUrl_, value);
                if (!combined || combined->size() >= kRedirectBuffer) {
                    return Finish(FetchOutcome::BadResponse);
                }
                target = *combined;
            }
            // Taken into a local, like the target, before the owner is told, as the owner may set
            // up the next request from the callback.
            const bool permanent = permanentRedirect_;
            CloseSocket();
            owner_.OnRedirected(index_, target, permanent);
            return false;
        }
    }
    if (!checkMode_) {
        headerText_.append(line).append("\r\n");
    }
    return true;
}

bool FetchConnection::EndHeaders() {
    if (redirectPending_) {
        result_ = FetchOutcome::BadResponse;
        state_ = kDone;
        return true;
    }
    state_ = kBody;
    // HeaderStep stands first so that it runs in both modes. Its verdict ends the request in check
    // mode only; a fetch goes on to read the body.
    if (HeaderStep(response_, *checkState_) && checkMode_) {
        result_ = response_.changed ? FetchOutcome::Changed : FetchOutcome::Unchanged;
        state_ = kDone;
    }
    return true;
}

// Ends a request in either mode without a page. It returns false throughout, so that callers in
// the processing chain can pass the result straight on.
bool FetchConnection::Finish(FetchOutcome outcome) {
    CloseSocket();
    state_ = kDone;
    ReleaseRoom();
    owner_.OnFinished(index_, outcome);
    return false;
}

// Ends a request whose response was read to a verdict. Check mode reports just the outcome, while
// a fetch hands over the header text and the page.
bool FetchConnection::Complete() {
    CloseSocket();
    if (checkMode_) {
        ReleaseRoom();
        owner_.OnFinished(index_, result_);
        return false;
    }
    // The owner may reuse the connection from inside the callback: hand over copies it owns.
    const std::string headerText = std::move(headerText_);
    // For a refused status the fetch still reaches the owner, with an empty body.
    const std::string body =
        result_ == FetchOutcome::BadResponse ? std::string() : std::move(response_.body);
    // Must follow the moves above, because it resets the response, and precede the callback, which
    // may start another request.
    ReleaseRoom();
    owner_.OnFetched(index_, headerText, body);
    return false;
}

}  // namespace kavo::engine
