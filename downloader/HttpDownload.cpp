/*
 * Fetches an http address into a file with a small HTTP/1.0 client driven by signals on the event
 * loop. Begin() builds the request and starts the host lookup; then come the connection, the
 * sending and OnReadable(), which passes received bytes through Process() to the header or body
 * code. A redirect calls Begin() again on the same object. stage_ says which part of the response
 * is due, and generation_ changes when a request starts or the download ends, so that loops still
 * on the stack notice it. Finish() closes everything and queues the finished() signal.
 */
#include "downloader/HttpDownload.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/inet/Url.h"
#include "platform/net/HostLookup.h"
#include "platform/net/TcpSocket.h"

namespace kavo::downloader {

namespace {

// One receive takes what the system has, up to this much; the rest waits for the next turn of
// the event loop so that the dialog stays responsive during a fast download.
constexpr std::size_t kReceiveBuffer = 64 * 1024;

// The limit 0x20 covers space, tab, CR and LF. Without the cast a char above 0x7F could be
// negative and count as a control.
bool HasControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

// Only a prefix test; the header code compares the sizes as well to match a whole name.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The result is a view into the argument's characters and is valid only as long as they are.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal length; -1 when the value is not one (the body then runs to the close).
std::int64_t ParseLength(std::string_view value) {
    // Eighteen digits always fit a signed 64-bit integer, so the sum below cannot overflow. " 120
    // " gives 120; "12a", "-5" and an empty value give -1.
    value = Trim(value);
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    std::int64_t number = 0;
    for (char c : value) {
        number = number * 10 + (c - '0');
    }
    return number;
}

std::vector<char>& ReceiveBuffer() {
    // Downloads run on the GUI thread only; one buffer serves them all.
    static std::vector<char> buffer(kReceiveBuffer);
    return buffer;
}

}  // namespace

HttpDownload::HttpDownload(DownloadObserver& observer, std::filesystem::path file,
                           DownloadLimits limits)
    : observer_(observer),
      file_(std::move(file)),
      limits_(limits),
      socket_(std::make_unique<net::TcpSocket>()),
      lookup_(std::make_unique<net::HostLookup>()) {
    QObject::connect(socket_.get(), &net::TcpSocket::connected, this,
                     [this](net::NetError error) { OnConnected(error); });
    QObject::connect(socket_.get(), &net::TcpSocket::readable, this, [this] { OnReadable(); });
    QObject::connect(socket_.get(), &net::TcpSocket::closed, this, [this](net::NetError error) {
        // A close that arrives while OnReadable() is at work is kept until its loop has ended, so
        // the end is not handled in the middle of a chunk.
        if (inRead_) {
            endPending_ = true;
            endError_ = error;
            return;
        }
        OnEnd(error);
    });
    QObject::connect(
        lookup_.get(), &net::HostLookup::finished, this,
        [this](net::Ipv4Address address, net::NetError error) { OnLookup(address, error); });
}

// out_ is open only from EndHeaders() to Finish(), so a file still open here is incomplete and is
// removed. A finished file stays.
HttpDownload::~HttpDownload() {
    if (out_ != nullptr) {
        std::fclose(out_);
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
}

void HttpDownload::Start(const std::string& address) {
    if (!Begin(address)) {
        Finish(false);
    }
}

// May be called from inside a notice, which Notify() checks for. After the end it has no effect,
// as Finish() returns at once.
void HttpDownload::Abort() {
    Finish(false);
}

// Starts one request, the first or the next after a redirect. redirects_ is not reset here, so the
// limit counts over the whole chain. A false return leaves the call of Finish() to the caller.
bool HttpDownload::Begin(const std::string& address) {
    ++generation_;
    lookup_->Cancel();
    socket_->Close();
    address_ = address;
    const std::optional<inet::UrlParts> parts = inet::CrackUrl(address);
    if (!parts || parts->scheme != "http" || parts->host.empty() ||
        HasControlOrBlank(parts->host)) {
        return false;
    }
    host_ = parts->host;
    port_ = parts->port;
    // The fragment is not sent to the server: "?a=1#top" becomes "?a=1".
    const std::string extra = parts->extra.substr(0, parts->extra.find('#'));
    const std::string target = parts->path + extra;
    // Nothing of the address may split the request line or add header lines.
    if (HasControlOrBlank(target)) {
        return false;
    }
    request_ = "GET " + target + " HTTP/1.0\r\nHost: " + host_;
    // Port 80 is the default for http and is left out; 8080 gives "Host: name:8080".
    if (port_ != 80) {
        request_ += ":" + std::to_string(port_);
    }
    request_ += "\r\nUser-Agent: Tovel\r\nAccept: */*\r\n";
    // User "a" with password "b" sends "YTpi", the Base64 form of "a:b". The encoding also keeps a
    // line break in either from reaching the header.
    if (!parts->user.empty()) {
        const std::string credentials = parts->user + ":" + parts->password;
        request_ += "Authorization: Basic " +
                    QByteArray(credentials.data(), static_cast<qsizetype>(credentials.size()))
                        .toBase64()
                        .toStdString() +
                    "\r\n";
    }
    request_ += "\r\n";
    stage_ = Stage::StatusLine;
    line_.clear();
    headerBytes_ = 0;
    status_ = 0;
    contentLength_ = -1;
    location_.clear();
    chunked_ = false;
    endPending_ = false;
    // stage_ has to be set before this, since Notify() returns false while it is Done. The lookup
    // starts only after the notice, so a refusal leaves none running.
    if (!Notify(DownloadStatus::FindingResource, host_)) {
        return false;
    }
    lookup_->Start(host_);
    return true;
}

void HttpDownload::OnLookup(net::Ipv4Address address, net::NetError error) {
    if (stage_ == Stage::Done) {
        return;
    }
    // The conditions run left to right and stop at the first failure, so a refused notice creates
    // no socket.
    if (error != net::NetError::None || !Notify(DownloadStatus::Connecting, host_) ||
        !socket_->Create() || socket_->Connect(address, port_) != net::NetError::None) {
        Finish(false);
    }
}

void HttpDownload::OnConnected(net::NetError error) {
    if (stage_ == Stage::Done) {
        return;
    }
    if (error != net::NetError::None) {
        Finish(false);
        return;
    }
    // The request is far smaller than any socket's send buffer.
    const net::IoResult sent = socket_->Send(request_.data(), request_.size());
    // A partial send counts as a failure, because nothing here would send the rest later.
    if (sent.error != net::NetError::None || sent.size != request_.size()) {
        Finish(false);
    }
}

// A notice can run an event loop, so this may be entered again while a chunk is being processed.
// The inner call only sets readPending_, and the outer loop then reads once more.
void HttpDownload::OnReadable() {
    if (inRead_) {
        readPending_ = true;
        return;
    }
    inRead_ = true;
    const unsigned generation = generation_;
    std::vector<char>& buffer = ReceiveBuffer();
    bool again = true;
    while (again && stage_ != Stage::Done && generation == generation_) {
        // Cleared before the receive, so a signal that comes during the processing is not lost.
        readPending_ = false;
        const net::IoResult got = socket_->Receive(buffer.data(), buffer.size());
        if (got.error == net::NetError::WouldBlock) {
            break;
        }
        // Zero bytes without an error mean that the peer has closed its side in order.
        if (got.error != net::NetError::None || got.size == 0) {
            OnEnd(got.error);
            break;
        }
        if (!Process(buffer.data(), got.size)) {
            break;
        }
        // A notice that ran an event loop of its own (the save dialog) swallowed a readable.
        again = readPending_;
    }
    inRead_ = false;
    // A close held back during the loop is handled now, unless the download has ended or a
    // redirect has begun a new request, to which that close does not belong.
    if (endPending_ && stage_ != Stage::Done && generation == generation_) {
        endPending_ = false;
        OnEnd(endError_);
    }
}

// A body with a known length is finished in WriteBody() or EndHeaders(), so a close that comes
// first is a failure, as is one during the headers.
void HttpDownload::OnEnd(net::NetError error) {
    if (stage_ == Stage::Done) {
        return;
    }
    // Without a length only an orderly close ends the body; a reset or a body cut short of its
    // length is a failed download.
    if (stage_ == Stage::Body && error == net::NetError::None && contentLength_ < 0) {
        if (Notify(DownloadStatus::EndDownloadData, address_)) {
            Finish(true);
            return;
        }
    }
    Finish(false);
}

// Cuts the received bytes into header lines and gives what follows them in the same chunk to
// WriteBody(). A line split between chunks waits in line_: "Loca" and "tion: /b" are joined before
// use. False tells OnReadable() to stop.
bool HttpDownload::Process(const char* data, std::size_t length) {
    const unsigned generation = generation_;
    std::size_t at = 0;
    while (at < length && stage_ != Stage::Done && generation == generation_) {
        if (stage_ == Stage::Body) {
            return WriteBody(data + at, length - at);
        }
        const char* end = static_cast<const char*>(std::memchr(data + at, '\n', length - at));
        const std::size_t take =
            end != nullptr ? static_cast<std::size_t>(end - (data + at)) + 1 : length - at;
        headerBytes_ += take;
        // Tested before the append, so line_ stays within its limit even if no line feed comes.
        // The second limit catches a header of very many short lines.
        if (line_.size() + take > limits_.maxLineBytes || headerBytes_ > limits_.maxHeaderBytes) {
            Finish(false);
            return false;
        }
        line_.append(data + at, take);
        at += take;
        if (end == nullptr) {
            break;
        }
        std::string line = std::move(line_);
        line_.clear();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (!ProcessHeaderLine(line)) {
            return false;
        }
    }
    return stage_ != Stage::Done && generation == generation_;
}

bool HttpDownload::ProcessHeaderLine(const std::string& line) {
    if (stage_ == Stage::StatusLine) {
        // "HTTP/1.x NNN reason"
        const std::size_t space = line.find(' ');
        // Three characters must follow the space: in "HTTP/1.0 200" the space is at 8, and the
        // length of 12 is just enough.
        if (!StartsWithNoCase(line, "HTTP/") || space == std::string::npos ||
            line.size() < space + 4) {
            Finish(false);
            return false;
        }
        const std::string code = line.substr(space + 1, 3);
        if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            Finish(false);
            return false;
        }
        status_ = std::stoi(code);
        stage_ = Stage::Headers;
        return true;
    }
    if (line.empty()) {
        return EndHeaders();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return true;
    }
    const std::string_view name = Trim(std::string_view(line).substr(0, colon));
    const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
    // The first valid length wins; an invalid one leaves -1, so a later header can still set it.
    if (name.size() == 14 && StartsWithNoCase(name, "content-length") && contentLength_ < 0) {
        contentLength_ = ParseLength(value);
    } else if (name.size() == 8 && StartsWithNoCase(name, "location") && location_.empty()) {
        location_ = value;
    } else if (name.size() == 17 && StartsWithNoCase(name, "transfer-encoding") &&
               !StartsWithNoCase(value, "identity")) {
        chunked_ = true;
    }
    return true;
}

// Decides at the empty line between redirect, failure and body. It returns false even after a
// redirect that worked, because the rest of the chunk belongs to the old response.
bool HttpDownload::EndHeaders() {
    const bool redirect =
        status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    if (redirect && !location_.empty()) {
        const std::optional<std::string> next = inet::CombineUrl(address_, location_);
        // The count is raised before it is compared: with a limit of 5 the sixth redirect fails.
        // Begin() runs only when the other conditions have passed.
        if (!next || ++redirects_ > limits_.maxRedirects ||
            !Notify(DownloadStatus::Redirecting, *next) || !Begin(*next)) {
            Finish(false);
        }
        return false;
    }
    // We ask in HTTP/1.0: a body in any transfer coding would be saved with its framing.
    if (status_ < 200 || status_ > 299 || chunked_) {
        Finish(false);
        return false;
    }
    out_ = std::fopen(file_.c_str(), "wb");
    if (out_ == nullptr) {
        Finish(false);
        return false;
    }
    stage_ = Stage::Body;
    received_ = 0;
    if (!Notify(DownloadStatus::BeginDownloadData, address_)) {
        Finish(false);
        return false;
    }
    // No body byte will come to trigger the end in WriteBody(), so an empty file is finished here.
    if (contentLength_ == 0) {
        if (Notify(DownloadStatus::EndDownloadData, address_)) {
            Finish(true);
        } else {
            Finish(false);
        }
        return false;
    }
    return stage_ != Stage::Done;
}

bool HttpDownload::WriteBody(const char* data, std::size_t length) {
    // With a length of 100 and 90 bytes received, a chunk of 30 is cut to 10, which completes the
    // file. A length of -1 sets no bound.
    if (contentLength_ >= 0) {
        // Bytes past the announced length are not part of the file.
        length =
            std::min<std::uint64_t>(length, static_cast<std::uint64_t>(contentLength_) - received_);
    }
    if (length > 0 && std::fwrite(data, 1, length, out_) != length) {
        Finish(false);
        return false;
    }
    received_ += length;
    if (!Notify(DownloadStatus::DownloadingData, address_)) {
        Finish(false);
        return false;
    }
    if (stage_ != Stage::Done && contentLength_ >= 0 &&
        received_ == static_cast<std::uint64_t>(contentLength_)) {
        // The observer's answer to the last notice decides whether the complete file counts as a
        // success.
        Finish(Notify(DownloadStatus::EndDownloadData, address_));
        return false;
    }
    return stage_ != Stage::Done;
}

// A total of 0 stands for an unknown length as well as an empty body. False means that the caller
// must stop.
bool HttpDownload::Notify(DownloadStatus status, const std::string& text) {
    const std::uint64_t total = contentLength_ > 0 ? static_cast<std::uint64_t>(contentLength_) : 0;
    const bool go = observer_.OnProgress(received_, total, status, text);
    // The observer may have aborted from inside the notice.
    return go && stage_ != Stage::Done;
}

// Only the first call counts, so callers may report a failure without checking whether a notice
// has already ended the download. stage_ is set before the socket closes, so handlers that run
// after that find it Done.
void HttpDownload::Finish(bool success) {
    if (stage_ == Stage::Done) {
        return;
    }
    stage_ = Stage::Done;
    ++generation_;
    lookup_->Cancel();
    socket_->Close();
    if (out_ != nullptr) {
        // fclose() writes out what is still buffered, so a failure here means an incomplete file.
        if (std::fclose(out_) != 0) {
            success = false;
        }
        out_ = nullptr;
    }
    if (!success) {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
    // Reported from the event loop, as a posted message would be: the observer may delete this
    // object in its slot.
    QMetaObject::invokeMethod(
        this, [this, success] { Q_EMIT finished(success); }, Qt::QueuedConnection);
}

}  // namespace kavo::downloader
