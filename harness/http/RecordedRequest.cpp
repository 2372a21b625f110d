/*
 * Splits a raw request head into its request line and headers, and looks headers up without regard
 * to letter case. Parse goes line by line up to the empty line; the lookups then search the list
 * it filled, in the order sent.
 */
#include "harness/http/RecordedRequest.h"

#include <QList>

namespace kavo::test {

std::optional<QByteArray> RecordedRequest::Header(const QByteArray& name) const {
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

int RecordedRequest::HeaderCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& header : headers) {
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

RecordedRequest RecordedRequest::Parse(const QByteArray& raw) {
    RecordedRequest request;
    request.raw = raw;
    qsizetype position = 0;
    bool first = true;
    while (position < raw.size()) {
        const qsizetype end = raw.indexOf('\n', position);
        // A last line without its line end is left out of the fields but stays in `raw`, and
        // `complete` stays false.
        if (end < 0) {
            break;
        }
        QByteArray line = raw.mid(position, end - position);
        position = end + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (first) {
            first = false;
            request.requestLine = line;
            const QList<QByteArray> parts = line.split(' ');
            // value() gives an empty array for a missing part, so "GET /a" leaves the version
            // empty.
            request.method = parts.value(0);
            request.target = parts.value(1);
            request.version = parts.value(2);
            continue;
        }
        if (line.isEmpty()) {
            request.complete = true;
            break;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            request.headers.emplace_back(line, QByteArray());
        } else {
            request.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
        }
    }
    return request;
}

}  // namespace kavo::test
