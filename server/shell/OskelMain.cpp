// The Oskel program: "-Embedding" serves, "/RegServer" and "/UnregServer" write and remove the
// registration, anything else shows why the program is not started by hand.
#include <QApplication>
#include <memory>

#include "common/UserFolder.h"
#include "platform/ui/Services.h"
#include "platform/ui/WidgetBackends.h"
#include "server/shell/CommandLine.h"
#include "server/shell/OskelServer.h"
#include "server/shell/Registrar.h"
#include "server/shell/StartupMessage.h"

namespace {

// Message boxes as a user can see them, or on standard error where nobody could answer one.
kavo::ui::MessageBoxService& ChooseMessageBoxes() {
    static kavo::shell::StderrMessageBoxService onStderr;
    if (kavo::shell::HasInteractiveDesktop()) {
        kavo::ui::UseWidgetBackends();
        return kavo::ui::GetMessageBoxService();
    }
    kavo::ui::SetMessageBoxService(&onStderr);
    return onStderr;
}

// The exit status keeps only the low byte of the failing HRESULT; a failure is never 0.
int ExitCodeOf(kavo::com::HRESULT hr) {
    if (kavo::com::SUCCEEDED(hr)) {
        return 0;
    }
    const int low = static_cast<int>(static_cast<std::uint32_t>(hr) & 0xFF);
    return low != 0 ? low : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kavo::shell;
    const ServerSwitch which = ParseServerSwitch(JoinCommandLine(argc, argv));
    switch (which) {
        case ServerSwitch::RegServer:
            return ExitCodeOf(RegisterServer(RunningProgramPath()));
        case ServerSwitch::UnregServer:
            UnregisterServer(RunningProgramPath());
            return 0;
        case ServerSwitch::None:
        case ServerSwitch::Embedding:
            break;
    }
    SelectOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    kavo::ui::MessageBoxService& messages = ChooseMessageBoxes();
    if (which == ServerSwitch::None) {
        ShowStartupMessage(messages, RunningProgramPath());
        return 0;
    }
    OskelServer server(kavo::common::ProcessUserFolder(), messages,
                       ServerOptions::FromEnvironment());
    return server.Run();
}
