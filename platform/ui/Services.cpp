#include "platform/ui/Services.h"

#include <atomic>
#include <cstdio>

namespace kavo::ui {

namespace {

// Used before a program installs its backend: a box nobody sees must not confirm anything.
class UnshownMessageBoxes : public MessageBoxService {
  public:
    // The text is left out: it may carry an address with credentials in it.
    int Show(QWidget*, const std::string&, const std::string&, unsigned flags) override {
        int answer = DismissAnswer(flags);
        std::fprintf(stderr, "message box not shown (no backend installed), flags %#x, answer %d\n",
                     flags, answer);
        return answer;
    }
};

UnshownMessageBoxes g_unshown;
DesktopShell g_desktop;
std::atomic<MessageBoxService*> g_messageBoxes{nullptr};
std::atomic<ShellService*> g_shell{nullptr};

}  // namespace

MessageBoxService& GetMessageBoxService() {
    MessageBoxService* service = g_messageBoxes.load();
    return service != nullptr ? *service : g_unshown;
}

MessageBoxService* SetMessageBoxService(MessageBoxService* service) {
    return g_messageBoxes.exchange(service);
}

ShellService& GetShellService() {
    ShellService* service = g_shell.load();
    return service != nullptr ? *service : g_desktop;
}

ShellService* SetShellService(ShellService* service) {
    return g_shell.exchange(service);
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) {
    return GetMessageBoxService().Show(owner, text, caption, flags);
}

}  // namespace kavo::ui
