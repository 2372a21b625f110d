#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "harness/http/RecordedRequest.h"

namespace kavo::test {

// What a test server does with one connection once the request head has arrived: a list of
// steps run in order, then an ending. Every script stops by itself: repeats are bounded by a
// count, pauses by their length, and Hang lasts until the client closes or the server stops.
//
//   ServerScript::Response(200, {{"content-length", "5"}}, "hello")
//   ServerScript::Head(200, {}).SendInPieces(body, 100, 20ms)          // no length, ends at close
//   ServerScript::Ok(body).ResetAfter(40)                              // RST after 40 bytes
//   ServerScript::Raw("HTTP/1.0 200 OK\r\nX: ").RepeatChunk(QByteArray(1024, 'a'), 4096)
class ServerScript {
  public:
    enum class Ending { Close, Reset, Hang };

    struct Send {
        QByteArray bytes;
    };
    struct Pause {
        std::chrono::milliseconds length;
    };
    struct Repeat {
        QByteArray chunk;
        int count;
    };
    using Step = std::variant<Send, Pause, Repeat>;

    ServerScript() = default;

    // "HTTP/1.0 <status> <reason>", the headers exactly as given, an empty line, the body.
    static ServerScript Response(int status, const HttpHeaders& headers, const QByteArray& body);
    // Status 200 with "Content-Length" and "Content-Type: text/html", then the body.
    static ServerScript Ok(const QByteArray& body, const HttpHeaders& extraHeaders = {});
    // Only the status line, the headers and the empty line; add the body with the steps below.
    static ServerScript Head(int status, const HttpHeaders& headers);
    // A redirect: with a Location header when `location` is given, and "Content-Length: 0".
    static ServerScript Redirect(int status, const std::optional<QByteArray>& location);
    // The given bytes as they are.
    static ServerScript Raw(const QByteArray& bytes);
    // Sends nothing and keeps the connection open.
    static ServerScript Silent();

    ServerScript& Then(const QByteArray& bytes);
    ServerScript& Wait(std::chrono::milliseconds length);
    // Sends `bytes` in pieces of `pieceSize` with a pause between pieces.
    ServerScript& SendInPieces(const QByteArray& bytes, int pieceSize,
                               std::chrono::milliseconds pause);
    // Sends `chunk` `count` times, as fast as the client reads.
    ServerScript& RepeatChunk(const QByteArray& chunk, int count);

    // Endings (default Close: an orderly shutdown once everything is sent).
    ServerScript& CloseAtEnd();
    ServerScript& ResetAtEnd();  // abortive close: the client sees a reset
    ServerScript& HangAtEnd();
    // Stops after `bytes` bytes in all and then closes / resets.
    ServerScript& CloseAfter(std::int64_t bytes);
    ServerScript& ResetAfter(std::int64_t bytes);

    const std::vector<Step>& steps() const { return steps_; }
    Ending ending() const { return ending_; }
    std::optional<std::int64_t> byteLimit() const { return byteLimit_; }

  private:
    std::vector<Step> steps_;
    Ending ending_ = Ending::Close;
    std::optional<std::int64_t> byteLimit_;
};

// Reason phrase for the common status codes ("OK", "Found", ...), "Status" otherwise.
QByteArray ReasonPhrase(int status);

}  // namespace kavo::test
