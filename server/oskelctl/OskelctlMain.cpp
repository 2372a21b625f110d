// oskelctl: the update checker of the running Oskel from a terminal, through the same COM
// activation as every other client (Oskel is started when none runs).
#include <QCoreApplication>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/combus/ComBus.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/Services.h"
#include "platform/ui/WindowFinder.h"
#include "server/oskelctl/Oskelctl.h"

namespace {

// How long activation waits for a starting Oskel: KAVO_OSKEL_START_TIMEOUT_MS, else the
// activator's default.
kavo::combus::ActivatorOptions ActivationOptions() {
    kavo::combus::ActivatorOptions options;
    if (const char* text = std::getenv("KAVO_OSKEL_START_TIMEOUT_MS")) {
        const std::string_view value(text);
        int ms = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (ec == std::errc() && end == value.data() + value.size() && ms > 0) {
            options.startTimeoutMs = ms;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kavo::RegisterOskelProxies();
    kavo::combus::InstallLocalServerActivator(ActivationOptions());

    kavo::oskelctl::OskelctlContext context;
    context.connect = [](kavo::com::ComPtr<kavo::IUpdateChecker>* out) {
        return kavo::com::CoCreateInstance(kavo::CLSID_UpdateChecker,
                                           kavo::com::CLSCTX_LOCAL_SERVER, &*out);
    };
    context.endSession = [] {
        const std::optional<kavo::ui::WindowHandle> window = kavo::ui::FindWindow("KavoMonitorWnd");
        return window && kavo::ui::SendMessage(*window, kavo::ui::WM_ENDSESSION, 1, 0).has_value();
    };
    context.openUrl = [](const std::string& url) {
        return kavo::ui::GetShellService().Open(kavo::text::FromUtf8(url));
    };
    std::vector<std::string> args(argv + 1, argv + argc);
    return kavo::oskelctl::RunOskelctl(args, context, std::cout, std::cerr);
}
