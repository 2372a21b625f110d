/*
 * Works out the answer of a box from its flags alone, without showing anything. Both functions
 * start from the same button list, whose order matters because the default-button flag is an index
 * into it.
 */
#include "platform/ui/MessageBox.h"

#include <vector>

namespace kavo::ui {

namespace {

std::vector<int> Buttons(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

}  // namespace

int DefaultButtonAnswer(unsigned flags) {
    std::vector<int> buttons = Buttons(flags);
    // MB_YESNO | MB_DEFBUTTON2 gives index 1, IDNO; an index beyond the list falls back to the
    // first button.
    std::size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int DismissAnswer(unsigned flags) {
    std::vector<int> buttons = Buttons(flags);
    for (int b : buttons) {
        if (b == IDCANCEL) {
            return IDCANCEL;
        }
    }
    if ((flags & MB_TYPEMASK) == MB_YESNO) {
        return IDNO;
    }
    return buttons.front();
}

}  // namespace kavo::ui
