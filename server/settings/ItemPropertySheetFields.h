#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small pieces shared by the pages of the item property sheet and the global settings dialog:
// edit fields that hand back CP932 text cut to the dialog's buffer, and digit-only fields.
namespace kavo::settings::fields {

// How much of an edit field is read: the property sheet's texts and digits, the global
// dialog's texts; longer input is cut.
inline constexpr std::size_t kSheetTextBytes = 499;
inline constexpr int kMaxDigits = 254;
inline constexpr std::size_t kGlobalTextBytes = 999;

// Widget text from CP932 and from the UTF-8 literals of this folder's sources.
QString FromAnsi(std::string_view cp932);
inline QString Tr(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A single-line edit field.
QLineEdit* MakeTextEdit(QWidget* parent, const char* objectName);
// A single-line field for a password: the text is masked.
QLineEdit* MakePasswordEdit(QWidget* parent, const char* objectName);
// A right-aligned field that takes digits only, at most `maxDigits` of them.
QLineEdit* MakeNumericEdit(QWidget* parent, const char* objectName, int maxDigits);

// A label for `buddy`.
QLabel* MakeLabel(const char* utf8, QWidget* buddy, QWidget* parent);

// The four fields of a proxy (server, port, user name, masked password) with their labels and
// the note below them, put into `grid` from `row` on (four columns).
struct ProxyFields {
    QLineEdit* server = nullptr;
    QLineEdit* port = nullptr;
    QLineEdit* userName = nullptr;
    QLineEdit* password = nullptr;

    void SetEnabled(bool enabled) const;
};
ProxyFields AddProxyFields(QGridLayout* grid, int row, QWidget* parent, const char* serverName,
                           int maxDigits);

// The right-aligned OK and cancel buttons ("okButton", "cancelButton") below `layout`, wired to
// the dialog's accept and reject; the OK button.
QPushButton* AddOkCancel(QDialog* dialog, QVBoxLayout* layout, const char* cancelText);

// Whether `cp932` holds a control character (below U+0020: tab, line ends, form feed, ...),
// which the data file cannot keep: text saved without it would read back changed.
bool HasControlCharacter(std::string_view cp932);
// What the dialogs say when a field holds one (CP932).
std::string ControlCharacterMessage();

// `text` (CP932) cut to at most `maxBytes` bytes, never inside a double-byte character.
std::string CutToBytes(std::string text, std::size_t maxBytes);
// The field's text as CP932, cut to at most `maxBytes` bytes (never inside a double-byte
// character).
std::string ReadText(const QLineEdit* edit, std::size_t maxBytes);
// The field's digits as an unsigned decimal number: 0 when empty, UINT32_MAX when larger.
std::uint32_t ReadUnsigned(const QLineEdit* edit);
// `value` clamped to the range of a 32-bit signed number.
std::int32_t ClampToInt32(std::uint64_t value);

void SetNumber(QLineEdit* edit, long long value);

}  // namespace kavo::settings::fields
