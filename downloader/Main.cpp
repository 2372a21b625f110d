// Zunder: downloads the one address on its command line into a file the user chooses.

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/UserFolder.h"
#include "downloader/DownloadDialog.h"
#include "downloader/HandedCookies.h"
#include "downloader/ProgressText.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/inet/UrlCache.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Services.h"
#include "platform/ui/WidgetBackends.h"

namespace {

// The longest address taken; the command line is the address.
constexpr std::size_t kMaxAddressBytes = 999;
// Counted in bytes on the raw command line, before any conversion.
constexpr std::size_t kShortestAddressBytes = 6;

// Joins argv[1] onward with single spaces, so an address split at blanks comes back as one string;
// a run of blanks between arguments becomes one. No arguments give an empty string.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kavo;
    // The whole command line is the address: nothing in it is an option, also not for Qt.
    std::vector<std::string> cookies = downloader::TakeHandedCookies();
    const std::string commandLine = CommandLine(argc, argv);
    // A missing or too short address ends here without a message and before any Qt object exists.
    if (commandLine.size() < kShortestAddressBytes) {
        return 0;
    }
    // QApplication keeps a reference to this count, so it must be a variable that outlives app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ui::UseWidgetBackends();

    const std::string address = text::FromUtf8(commandLine);
    IgnoreFailure(common::PrepareUserFolder(),
                  "without a user folder the settings go to \"Setting.ini\" beside the program");
    // Measured on the converted bytes: 999 pass, 1000 are refused. The check waits until here
    // because a message box needs the application object.
    if (address.size() > kMaxAddressBytes) {
        ui::ShowMessageBox(nullptr, downloader::FailureText(address.substr(0, kMaxAddressBytes)),
                           downloader::FailureCaption(), ui::MB_OK | ui::MB_ICONWARNING);
        return 0;
    }

    // Declared before the dialog, which gets a pointer to it, so it is destroyed after the dialog.
    inet::UrlCache cache;
    std::error_code ec;
    downloader::DownloaderContext context;
    context.settingsFile = common::GeneralSettingsFile();
    context.messageBoxes = &ui::GetMessageBoxService();
    context.saveDialogs = &ui::GetSaveFileDialogService();
    context.shell = &ui::GetShellService();
    context.cache = &cache;
    // With the error_code overload a failed lookup gives an empty path instead of an exception.
    context.workFolder = std::filesystem::temp_directory_path(ec);
    context.cookies = std::move(cookies);

    downloader::DownloadDialog dialog(address, std::move(context));
    dialog.adjustSize();
    if (const QScreen* screen = dialog.screen()) {
        // Relies on adjustSize above for the final size. A 400x200 dialog on a 1920x1040 area at
        // the origin goes to (959,519) - (199,99) = (760,420).
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    }
    // The zero timer fires only once exec() runs the event loop, so Start does not run before it.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.Start(); });
    dialog.exec();
    return 0;
}
