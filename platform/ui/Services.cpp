#include "platform/ui/Services.h"

#include <QCoreApplication>
#include <QVariant>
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

// A library the program loads (the toolbar in the browser) has its own copy of this file: the
// program's choice is also kept in the application object, where every module of the process
// finds it.
constexpr const char* kMessageBoxesProperty = "kavoMessageBoxService";
constexpr const char* kShellProperty = "kavoShellService";

void Share(const char* property, void* service) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->setProperty(property, QVariant::fromValue(service));
    }
}

template <typename Service>
Service* Shared(const char* property) {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr ? nullptr : static_cast<Service*>(app->property(property).value<void*>());
}

}  // namespace

MessageBoxService& GetMessageBoxService() {
    MessageBoxService* service = g_messageBoxes.load();
    if (service == nullptr) {
        service = Shared<MessageBoxService>(kMessageBoxesProperty);
    }
    return service != nullptr ? *service : g_unshown;
}

MessageBoxService* SetMessageBoxService(MessageBoxService* service) {
    Share(kMessageBoxesProperty, service);
    return g_messageBoxes.exchange(service);
}

ShellService& GetShellService() {
    ShellService* service = g_shell.load();
    if (service == nullptr) {
        service = Shared<ShellService>(kShellProperty);
    }
    return service != nullptr ? *service : g_desktop;
}

ShellService* SetShellService(ShellService* service) {
    Share(kShellProperty, service);
    return g_shell.exchange(service);
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) {
    return GetMessageBoxService().Show(owner, text, caption, flags);
}

}  // namespace kavo::ui
