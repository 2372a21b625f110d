#include "platform/ui/Shell.h"

#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cctype>
#include <optional>

#include "platform/file/PlatformDir.h"
#include "platform/ui/Cp932.h"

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

bool StartDesktopHandler(const QString& what) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {what});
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
        return arguments.empty() && StartDesktopHandler(Q(*utf8));
    }
    std::error_code ec;
    fs::path path(*utf8);
    if (!fs::exists(path, ec)) {
        // A bare program name is looked up on PATH, as the shell would.
        if (path.has_parent_path()) {
            return false;
        }
        QString found = QStandardPaths::findExecutable(Q(*utf8));
        return !found.isEmpty() && QProcess::startDetached(found, args);
    }
    // Absolute, so that a name starting with "-" is never read as an option.
    path = fs::absolute(path, ec);
    if (fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0) {
        return QProcess::startDetached(Q(path.string()), args);
    }
    return arguments.empty() && StartDesktopHandler(Q(path.string()));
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
