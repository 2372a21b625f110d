#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace kavo::browser {

// The body a form post sends, made from the fields the page's frame script read at its submit
// event, encoded as the engine does: each name and value in the form's character set, then
// "application/x-www-form-urlencoded" (unreserved bytes as they are, space as "+", every other
// byte "%XX") or "text/plain" ("name=value" lines). Empty for other encodings (multipart), which
// are not reported.
QByteArray FormPostBody(const QJsonArray& fields, const QString& charset, const QString& enctype);

// A text in a character set by its web name (UTF-8, Shift_JIS, EUC-JP, ...); UTF-8 for a set
// this system cannot write.
QByteArray EncodeInCharset(const QString& text, const QString& charset);

}  // namespace kavo::browser
