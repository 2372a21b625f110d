/*
 * Builds the input widgets the settings dialogs share and turns what was typed back into bounded
 * CP932 strings and 32-bit numbers. Text is read by ReadText, which converts first and cuts by
 * bytes afterwards; numbers are read by ReadUnsigned, whose result callers pass through
 * ClampToInt32 where a signed value is stored. Nothing here keeps state: widgets belong to the Qt
 * parent passed in, and the returned pointers do not own them.
 */
#include "server/settings/ItemPropertySheetFields.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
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
    // The validator restrains typing and pasting but not setText, so ReadUnsigned still checks
    // each character itself. Having `edit` as parent, it is destroyed with the field.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QLabel* MakeLabel(const char* utf8, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(Tr(utf8), parent);
    label->setBuddy(buddy);
    return label;
}

void ProxyFields::SetEnabled(bool enabled) const {
    // The four pointers must be set, as AddProxyFields leaves them; a default-constructed
    // ProxyFields would be dereferenced as null here.
    for (QLineEdit* edit : {server, port, userName, password}) {
        edit->setEnabled(enabled);
    }
}

// Takes up rows `row` to `row + 3`: with row 1 the block fills rows 1 to 4. Only the server
// field's object name varies; the other three are fixed.
ProxyFields AddProxyFields(QGridLayout* grid, int row, QWidget* parent, const char* serverName,
                           int maxDigits) {
    ProxyFields proxy;
    proxy.server = MakeTextEdit(parent, serverName);
    proxy.port = MakeNumericEdit(parent, "proxyPortEdit", maxDigits);
    proxy.port->setFixedWidth(64);
    proxy.userName = MakeTextEdit(parent, "proxyUserNameEdit");
    proxy.password = MakePasswordEdit(parent, "proxyPasswordEdit");
    grid->addWidget(MakeLabel("プロキシサーバー：", proxy.server, parent), row, 0);
    grid->addWidget(proxy.server, row, 1);
    grid->addWidget(MakeLabel("ポート：", proxy.port, parent), row, 2);
    grid->addWidget(proxy.port, row, 3);
    grid->addWidget(MakeLabel("認証用ユーザー名：", proxy.userName, parent), row + 1, 0);
    grid->addWidget(proxy.userName, row + 1, 1, 1, 3);
    grid->addWidget(MakeLabel("認証用パスワード：", proxy.password, parent), row + 2, 0);
    grid->addWidget(proxy.password, row + 2, 1, 1, 3);
    auto* note = new QLabel(Tr("プロキシサーバー欄を空白にするとプロキシを利用しません"), parent);
    note->setWordWrap(true);
    grid->addWidget(note, row + 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    return proxy;
}

QPushButton* AddOkCancel(QDialog* dialog, QVBoxLayout* layout, const char* cancelText) {
    auto* ok = new QPushButton(Tr("OK"), dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Tr(cancelText), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return ok;
}

std::string CutToBytes(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // `end` only ever rests on a character boundary. Two double-byte characters (4 bytes) with
    // maxBytes 3: `end` goes to 2, the next boundary 4 exceeds 3, and the text is cut to 2 bytes.
    // The loop relies on CharLength returning at least 1.
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + text::CharLength(text, end);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    text.resize(end);
    return text;
}

bool HasControlCharacter(std::string_view cp932) {
    // No byte of a CP932 double-byte character is below 0x40, so a byte test is enough.
    return std::any_of(cp932.begin(), cp932.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string ControlCharacterMessage() {
    return text::FromUtf8(
        "名前、URL、ユーザー名、プロキシ、フィルタの正規表現には制御文字（タブ、改行など）を"
        "使えません");
}

std::string ReadText(const QLineEdit* edit, std::size_t maxBytes) {
    // The limit counts CP932 bytes, not QString characters, so the conversion has to come first:
    // 300 kanji give 600 bytes, and a limit of 499 keeps 249 of them (498 bytes).
    return CutToBytes(text::QStringToAnsi(edit->text()), maxBytes);
}

// Reads up to the first character that is not a digit, so "12a3" gives 12 and "-5" gives 0.
std::uint32_t ReadUnsigned(const QLineEdit* edit) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (QChar c : edit->text()) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        // Tested after each digit, so `value` is within 32 bits before every multiplication and
        // the 64-bit sum cannot overflow, however many digits the field holds. "4294967296"
        // returns 4294967295.
        if (value > kMax) {
            return static_cast<std::uint32_t>(kMax);
        }
    }
    return static_cast<std::uint32_t>(value);
}

// The 64-bit parameter lets callers pass a sum that is already beyond 32 bits; 4294967295 becomes
// 2147483647.
std::int32_t ClampToInt32(std::uint64_t value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

void SetNumber(QLineEdit* edit, long long value) {
    edit->setText(QString::number(value));
}

}  // namespace kavo::settings::fields
