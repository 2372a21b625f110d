#pragma once

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

namespace kavo::test {

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// One request as a test server received it.
struct RecordedRequest {
    QByteArray raw;          // bytes received: the head and whatever came with its last piece
    QByteArray requestLine;  // first line without its line end: "GET /a HTTP/1.0"
    QByteArray method;       // "GET"
    QByteArray target;       // "/a?b=1", or "http://127.0.0.1:8080/a" through a proxy
    QByteArray version;      // "HTTP/1.0"
    HttpHeaders headers;     // in order, names as sent, values without surrounding blanks
    bool complete = false;   // the head ended with an empty line

    // The value of the first header of that name (any letter case), if any.
    std::optional<QByteArray> Header(const QByteArray& name) const;
    // How many headers of that name (any letter case) were sent.
    int HeaderCount(const QByteArray& name) const;

    // Parses a request head (up to and including the empty line); `raw` is kept as given.
    static RecordedRequest Parse(const QByteArray& raw);
};

}  // namespace kavo::test
