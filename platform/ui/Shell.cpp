#include "platform/ui/Shell.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cctype>
#include <optional>

#include "platform/file/PlatformDir.h"
#include "platform/ui/Cp932.h"
#include "platform/ui/Services.h"

namespace kavo::ui {

namespace fs = std::filesystem;

namespace {

// "scheme:..." with a scheme of two or more characters (one letter before ":" is a drive).
bool HasScheme(std::string_view target) {
    std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(target[i]);
        bool ok =
            std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// "次のものを開けませんでした。" followed by what was asked for; the caption is the program's name.
void ReportNotOpened(const std::string& target) {
    const std::string text =
        "\x8e\x9f\x82\xcc\x82\xe0\x82\xcc\x82\xf0\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1"
        "\x82\xc5\x82\xb5\x82\xbd\x81\x42\n" +
        target;
    std::string caption = "Kavo";
    if (QCoreApplication::instance() != nullptr) {
        const QString name = QCoreApplication::applicationName();
        bool ascii = !name.isEmpty();
        for (QChar c : name) {
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        }
        if (ascii) {
            caption = name.toStdString();  // ASCII is the same in CP932
        }
    }
    ShowMessageBox(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// The desktop's handler is asked through xdg-open, which ends at once with a non-zero status when
// no handler exists or the handler fails to start; that answer comes later, so the failure is
// told from the event loop. The process object is never deleted while xdg-open runs: deleting it
// would kill the handler a generic desktop runs in the foreground.
bool StartDesktopHandler(const QString& what, const std::string& target) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        ReportNotOpened(target);
        return false;
    }
    if (QCoreApplication::instance() == nullptr) {
        return QProcess::startDetached(program, {what});
    }
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, target](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             ReportNotOpened(target);
                         }
                         process->deleteLater();
                     });
    process->start(program, {what});
    if (!process->waitForStarted(5000)) {
        delete process;
        ReportNotOpened(target);
        return false;
    }
    return true;
}

}  // namespace

bool DesktopShell::Open(const std::string& target, const std::vector<std::string>& arguments) {
    std::optional<std::string> utf8 = detail::Cp932ToUtf8(target);
    if (!utf8 || utf8->empty()) {
        return false;
    }
    QStringList args;
    for (const std::string& a : arguments) {
        std::optional<std::string> arg = detail::Cp932ToUtf8(a);
        if (!arg) {
            return false;
        }
        args << Q(*arg);
    }
    if (HasScheme(*utf8)) {
        return arguments.empty() && StartDesktopHandler(Q(*utf8), target);
    }
    std::error_code ec;
    fs::path path(*utf8);
    if (!fs::exists(path, ec)) {
        // A bare program name is looked up on PATH, as the shell would.
        if (path.has_parent_path()) {
            return false;
        }
        QString found = QStandardPaths::findExecutable(Q(*utf8));
        if (found.isEmpty() || !QProcess::startDetached(found, args)) {
            ReportNotOpened(target);
            return false;
        }
        return true;
    }
    // Absolute, so that a name starting with "-" is never read as an option.
    path = fs::absolute(path, ec);
    if (fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0) {
        if (!QProcess::startDetached(Q(path.string()), args)) {
            ReportNotOpened(target);
            return false;
        }
        return true;
    }
    return arguments.empty() && StartDesktopHandler(Q(path.string()), target);
}

bool ShellRecorder::Open(const std::string& target, const std::vector<std::string>& arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back({target, arguments});
    return result_;
}

void ShellRecorder::SetResult(bool result) {
    std::lock_guard lock(mutex_);
    result_ = result;
}

std::vector<ShellRecorder::Call> ShellRecorder::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void ShellRecorder::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

fs::path FavoritesFolder() {
    return file::PlatformDir() / "Favorites";
}

}  // namespace kavo::ui
