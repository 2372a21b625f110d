/*
 * Builds connection scripts as plain values; nothing is sent here. A static maker creates the
 * first steps, the chained calls append more or set how the connection ends, and the player reads
 * the result through steps(), ending() and byteLimit(). Steps pile up in call order, while the
 * ending and the byte limit are single values, so the last call that sets one wins.
 */
#include "harness/http/ServerScript.h"

namespace kavo::test {
namespace {

// Adds no header of its own and checks none, so a test can send a wrong or missing length on
// purpose. Under HTTP/1.0 a body without Content-Length ends when the connection closes.
QByteArray HeadBytes(int status, const HttpHeaders& headers) {
    QByteArray head =
        "HTTP/1.0 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    return head + "\r\n";
}

}  // namespace

QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

ServerScript ServerScript::Response(int status, const HttpHeaders& headers,
                                    const QByteArray& body) {
    return Raw(HeadBytes(status, headers) + body);
}

ServerScript ServerScript::Ok(const QByteArray& body, const HttpHeaders& extraHeaders) {
    HttpHeaders headers{{"Content-Type", "text/html"},
                        {"Content-Length", QByteArray::number(body.size())}};
    // Extra headers are appended, not merged: passing another Content-Length here sends two of
    // them.
    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
    return Response(200, headers, body);
}

ServerScript ServerScript::Head(int status, const HttpHeaders& headers) {
    return Raw(HeadBytes(status, headers));
}

ServerScript ServerScript::Redirect(int status, const std::optional<QByteArray>& location) {
    HttpHeaders headers;
    // No value leaves the header out, whereas an empty value still sends a "Location: " line.
    if (location) {
        headers.emplace_back("Location", *location);
    }
    headers.emplace_back("Content-Length", "0");
    return Response(status, headers, {});
}

ServerScript ServerScript::Raw(const QByteArray& bytes) {
    ServerScript script;
    script.steps_.push_back(Send{bytes});
    return script;
}

// No steps, and an ending that overrides the default Close; without Hang the connection would
// close at once.
ServerScript ServerScript::Silent() {
    ServerScript script;
    script.ending_ = Ending::Hang;
    return script;
}

ServerScript& ServerScript::Then(const QByteArray& bytes) {
    steps_.push_back(Send{bytes});
    return *this;
}

ServerScript& ServerScript::Wait(std::chrono::milliseconds length) {
    steps_.push_back(Pause{length});
    return *this;
}

// The pause goes between pieces, not before the first or after the last. With 250 bytes and a size
// of 100 the steps are 100 bytes, pause, 100 bytes, pause, 50 bytes. Empty input adds no step.
ServerScript& ServerScript::SendInPieces(const QByteArray& bytes, int pieceSize,
                                         std::chrono::milliseconds pause) {
    // A size of 0 would keep `start` from moving and the loop from ending.
    pieceSize = std::max(pieceSize, 1);
    for (qsizetype start = 0; start < bytes.size(); start += pieceSize) {
        if (start > 0) {
            steps_.push_back(Pause{pause});
        }
        steps_.push_back(Send{bytes.mid(start, pieceSize)});
    }
    return *this;
}

// Stored as one step with one chunk, so a 1 KB chunk repeated 4096 times describes 4 MB without
// holding it in the script.
ServerScript& ServerScript::RepeatChunk(const QByteArray& chunk, int count) {
    steps_.push_back(Repeat{chunk, count});
    return *this;
}

ServerScript& ServerScript::CloseAtEnd() {
    ending_ = Ending::Close;
    return *this;
}

ServerScript& ServerScript::ResetAtEnd() {
    ending_ = Ending::Reset;
    return *this;
}

ServerScript& ServerScript::HangAtEnd() {
    ending_ = Ending::Hang;
    return *this;
}

// Sets the ending as well as the limit. The limit covers the whole script, status line and headers
// included, and steps added afterwards. A later ResetAtEnd or HangAtEnd changes the ending but
// leaves the limit in place.
ServerScript& ServerScript::CloseAfter(std::int64_t bytes) {
    byteLimit_ = bytes;
    ending_ = Ending::Close;
    return *this;
}

ServerScript& ServerScript::ResetAfter(std::int64_t bytes) {
    byteLimit_ = bytes;
    ending_ = Ending::Reset;
    return *this;
}

}  // namespace kavo::test
