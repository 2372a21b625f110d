#pragma once

#include <string>

class QWidget;

namespace kavo::ui {

// Buttons, icons and default-button choice of a message box, and its answers. The numbers are
// the ones the suite's settings and callers were written against.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;

inline constexpr unsigned MB_ICONHAND = 0x10;  // stop / error
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;  // warning
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;  // information
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0xF0;

inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;

inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The answer a box gives when the user just presses Enter: its default button.
int DefaultButtonAnswer(unsigned flags);
// The answer of closing the box without choosing (Escape / the window's close button): IDCANCEL
// when the box has Cancel, IDNO for Yes/No, IDOK for OK alone, IDABORT for Abort/Retry/Ignore.
int DismissAnswer(unsigned flags);

// Shows a modal message box and returns the answer (IDOK, IDYES, ...). Text and caption are CP932
// bytes; "\n" breaks lines. `owner` is the window the box belongs to, or null for none.
class MessageBoxService {
  public:
    virtual ~MessageBoxService() = default;
    virtual int Show(QWidget* owner, const std::string& text, const std::string& caption,
                     unsigned flags) = 0;
};

}  // namespace kavo::ui
