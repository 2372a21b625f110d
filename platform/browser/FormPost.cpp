/*
 * Turns form fields into request body bytes in two steps: text to the form's character set, then
 * those bytes to the body format. The character set step falls back to UTF-8 for the whole text,
 * so a single name or value never mixes two encodings. Percent-encoding comes last because it
 * works on bytes, not characters.
 */
#include "platform/browser/FormPost.h"

#include <iconv.h>

#include <cerrno>

#include <QRegularExpression>
#include <QStringList>

#include "platform/text/AnsiText.h"

namespace kavo::browser {

namespace {

// Expects a name already trimmed and lowercased, as EncodeInCharset passes it; the comparison is
// exact.
bool IsShiftJis(const QString& name) {
    static const QStringList names{QStringLiteral("shift_jis"), QStringLiteral("shift-jis"),
                                   QStringLiteral("sjis"),      QStringLiteral("windows-31j"),
                                   QStringLiteral("cp932"),     QStringLiteral("x-sjis"),
                                   QStringLiteral("ms_kanji")};
    return names.contains(name);
}

// Converts with one iconv descriptor, closed before the final return. *ok stays false when the set
// is unknown or the input ends the conversion early, and the caller must then discard the returned
// bytes.
QByteArray Iconv(const QByteArray& utf8, const QByteArray& charset, bool* ok) {
    *ok = false;
    iconv_t cd = iconv_open(charset.constData(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    QByteArray out;
    // A private copy, because iconv takes a non-const source pointer and advances it along with
    // the count of bytes left.
    QByteArray in = utf8;
    char* src = in.data();
    std::size_t left = static_cast<std::size_t>(in.size());
    char buffer[256];
    bool failed = false;
    while (left > 0 && !failed) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        // Whatever fitted is kept even when the call reports an error. E2BIG only means that the
        // 256 bytes are full, so the loop goes on with an emptied buffer.
        out.append(buffer, static_cast<qsizetype>(dst - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            if (errno == EILSEQ && left > 0) {
                // A character the set cannot hold: "?" for its UTF-8 sequence.
                out.append('?');
                do {
                    ++src;
                    // Skips the lead byte and then its continuation bytes: for "é" (C3 A9), C3
                    // goes first and A9 matches 10xxxxxx, so one "?" stands for both bytes.
                    --left;
                } while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
            } else {
                failed = true;
            }
        }
    }
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &room);  // the shift back, for stateful sets
    out.append(buffer, static_cast<qsizetype>(dst - buffer));
    iconv_close(cd);
    *ok = !failed;
    return out;
}

// Works byte by byte, so one character can give several escapes: "あ" in Shift_JIS is 82 A0 and
// becomes "%82%A0".
void AppendUrlEncoded(QByteArray& out, const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '*' || b == '-' || b == '.' || b == '_') {
            out.append(c);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0xF]);
        }
    }
}

}  // namespace

QByteArray EncodeInCharset(const QString& text, const QString& charset) {
    const QString name = charset.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("utf-8") || name == QLatin1String("utf8")) {
        return text.toUtf8();
    }
    if (IsShiftJis(name)) {
        return QByteArray::fromStdString(text::QStringToAnsi(text));
    }
    // The name comes from the page: only plain character-set names reach the converter.
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9._:-]{1,40}$"));
    if (!plainName.match(name).hasMatch()) {
        return text.toUtf8();
    }
    bool ok = false;
    const QByteArray out = Iconv(text.toUtf8(), name.toLatin1(), &ok);
    return ok ? out : text.toUtf8();
}

QByteArray FormPostBody(const QJsonArray& fields, const QString& charset, const QString& enctype) {
    const QString type = enctype.trimmed().toLower();
    const bool plain = type == QLatin1String("text/plain");
    // An empty type counts as the urlencoded default; other unknown types give an empty body.
    if (!plain && !type.isEmpty() && type != QLatin1String("application/x-www-form-urlencoded")) {
        return {};
    }
    QByteArray body;
    for (const QJsonValue& field : fields) {
        const QJsonArray pair = field.toArray();
        const QByteArray name = EncodeInCharset(pair.at(0).toString(), charset);
        const QByteArray value = EncodeInCharset(pair.at(1).toString(), charset);
        if (plain) {
            body += name + '=' + value + "\r\n";
            continue;
        }
        // A non-empty body means an earlier pair was written, since even an empty name and value
        // leave "=".
        if (!body.isEmpty()) {
            body.append('&');
        }
        AppendUrlEncoded(body, name);
        body.append('=');
        AppendUrlEncoded(body, value);
    }
    return body;
}

}  // namespace kavo::browser
