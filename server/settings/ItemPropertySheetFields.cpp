#include "server/settings/ItemPropertySheetFields.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <limits>

#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"

namespace kavo::settings::fields {

QString FromAnsi(std::string_view cp932) {
    return text::AnsiToQString(cp932);
}

QLineEdit* MakeTextEdit(QWidget* parent, const char* objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

QLineEdit* MakePasswordEdit(QWidget* parent, const char* objectName) {
    QLineEdit* edit = MakeTextEdit(parent, objectName);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLineEdit* MakeNumericEdit(QWidget* parent, const char* objectName, int maxDigits) {
    QLineEdit* edit = MakeTextEdit(parent, objectName);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setMaxLength(maxDigits);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

std::string ReadText(const QLineEdit* edit, std::size_t maxBytes) {
    std::string ansi = text::QStringToAnsi(edit->text());
    if (ansi.size() <= maxBytes) {
        return ansi;
    }
    std::size_t end = 0;
    while (end < ansi.size()) {
        std::size_t next = end + text::CharLength(ansi, end);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    ansi.resize(end);
    return ansi;
}

std::uint32_t ReadUnsigned(const QLineEdit* edit) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (QChar c : edit->text()) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        if (value > kMax) {
            return static_cast<std::uint32_t>(kMax);
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t ClampToInt32(std::uint64_t value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

void SetNumber(QLineEdit* edit, long long value) {
    edit->setText(QString::number(value));
}

}  // namespace kavo::settings::fields
