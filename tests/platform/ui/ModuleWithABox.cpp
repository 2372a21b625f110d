// A library a program loads, as the browser loads the toolbar: it shows a box and opens a page
// through the user-interface services, whichever backend the program installed. -1 when the page
// could not be opened.
#include "platform/ui/Services.h"

extern "C" __attribute__((visibility("default"))) int ShowBoxFromModule() {
    if (!kavo::ui::GetShellService().Open("http://127.0.0.1/from-module")) {
        return -1;
    }
    return kavo::ui::ShowMessageBox(nullptr, "from the module", "module", kavo::ui::MB_YESNO);
}
