#include "common/UserFolder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/System.h"

namespace kavo::common {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoName = "noname";
constexpr const char* kFallbackSettings = "Setting.ini";

// Copies `from` to `to` unless `to` exists. The copy is written beside `to` under a temporary
// name and published with link(), which never replaces a file: another process running the
// same set-up cannot see a half-copied file, and the first one to finish wins.
bool CopyWithoutOverwrite(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        return true;
    }
    static std::atomic<unsigned> counter{0};
    const fs::path temp =
        to.parent_path() / (".copy-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + "-" + to.filename().string());
    fs::remove(temp, ec);
    if (!fs::copy_file(from, temp, fs::copy_options::none, ec)) {
        fs::remove(temp, ec);
        return false;
    }
    const int linked = ::link(temp.c_str(), to.c_str());
    const int linkError = errno;
    fs::remove(temp, ec);
    // EEXIST: another process copied the same file a moment ago, which is what we wanted.
    return linked == 0 || linkError == EEXIST;
}

// Copies `from` over `to` when `to` is missing or differs: for program files kept beside the
// user's data (the status page's stylesheet), which a newer program brings up to date. The
// copy is renamed into place, so a reader never sees half a file. Nothing happens when `from`
// is missing (an older program folder).
void RefreshCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) {
        return;
    }
    if (fs::is_regular_file(to, ec) && fs::file_size(to, ec) == fs::file_size(from, ec)) {
        std::ifstream a(from, std::ios::binary);
        std::ifstream b(to, std::ios::binary);
        if (std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                       std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>())) {
            return;
        }
    }
    const fs::path temp =
        to.parent_path() / (".copy-" + std::to_string(::getpid()) + "-" + to.filename().string());
    if (fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) {
        fs::rename(temp, to, ec);
    }
    fs::remove(temp, ec);
}

}  // namespace

UserFolderContext UserFolderContext::ForThisProcess() {
    UserFolderContext context;
    context.programFolder = ModuleFolder();
    // The login name comes as CP932; the folder is named as the file system spells it.
    if (std::optional<std::string> name = ui::UserName()) {
        context.userName = text::ToUtf8(*name);
    }
    context.executableFolder = ExecutableFolder();
    context.userDataFolder = UserDataFolder();
    context.programFolderWritable = ::access(context.programFolder.c_str(), W_OK) == 0;
    return context;
}

UserFolder::UserFolder(UserFolderContext context)
    : programFolder_(std::move(context.programFolder)),
      defaultFolder_(programFolder_ / "Default"),
      userFolder_((context.programFolderWritable || context.userDataFolder.empty()
                       ? programFolder_
                       : context.userDataFolder) /
                  (context.userName.empty() ? std::string(kNoName) : context.userName)) {
    const fs::path fallback = context.executableFolder / kFallbackSettings;
    generalSettingsFile_ = fallback;
    passwordFile_ = fallback;
    htmlFilterFile_ = fallback;
}

bool UserFolder::Prepare() {
    std::error_code ec;
    if (!fs::exists(defaultFolder_, ec)) {
        return false;
    }
    if (!fs::exists(userFolder_, ec)) {
        // The per-user data folder may not exist yet on a fresh account.
        const fs::path root = userFolder_.parent_path();
        if (root != programFolder_ && !fs::exists(root, ec)) {
            fs::create_directories(root.parent_path(), ec);
            IgnoreFailure(::mkdir(root.c_str(), 0700), "a failure shows in the copies below");
        }
        // The folder holds the user's passwords and page credentials: only the user may enter it.
        IgnoreFailure(::mkdir(userFolder_.c_str(), 0700), "a failure shows in the copies below");
    }
    for (std::string_view name : kDefaultFiles) {
        if (!CopyWithoutOverwrite(defaultFolder_ / name, userFolder_ / name)) {
            return false;
        }
    }
    RefreshCopy(defaultFolder_ / kStatusStylesheet, userFolder_ / kStatusStylesheet);
    std::lock_guard lock(mutex_);
    prepared_ = true;
    generalSettingsFile_ = userFolder_ / "Tovel.ini";
    passwordFile_ = userFolder_ / "Password.ini";
    htmlFilterFile_ = userFolder_ / "HtmlFilter.ini";
    return true;
}

bool UserFolder::Prepared() const {
    std::lock_guard lock(mutex_);
    return prepared_;
}

fs::path UserFolder::GeneralSettingsFile() const {
    std::lock_guard lock(mutex_);
    return generalSettingsFile_;
}

fs::path UserFolder::PasswordFile() const {
    std::lock_guard lock(mutex_);
    return passwordFile_;
}

fs::path UserFolder::HtmlFilterFile() const {
    std::lock_guard lock(mutex_);
    return htmlFilterFile_;
}

fs::path ModuleFolder() {
    // This file is linked into every program and library of the suite, so the module holding
    // this function is the one whose folder is the program folder.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0') {
        std::error_code ec;
        fs::path file = fs::weakly_canonical(fs::path(info.dli_fname), ec);
        if (ec) {
            file = fs::absolute(fs::path(info.dli_fname), ec);
        }
        return file.parent_path();
    }
    return ExecutableFolder();
}

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return fs::current_path(ec);
    }
    return exe.parent_path();
}

fs::path UserDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return fs::path(data) / "kavo";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    return fs::path(home) / ".local" / "share" / "kavo";
}

UserFolder& ProcessUserFolder() {
    static UserFolder folder(UserFolderContext::ForThisProcess());
    return folder;
}

bool PrepareUserFolder() {
    return ProcessUserFolder().Prepare();
}
fs::path ProgramFolder() {
    return ProcessUserFolder().ProgramFolder();
}
fs::path DefaultFolder() {
    return ProcessUserFolder().DefaultFolder();
}
fs::path UserFolderPath() {
    return ProcessUserFolder().Folder();
}
fs::path GeneralSettingsFile() {
    return ProcessUserFolder().GeneralSettingsFile();
}
fs::path PasswordFile() {
    return ProcessUserFolder().PasswordFile();
}
fs::path HtmlFilterFile() {
    return ProcessUserFolder().HtmlFilterFile();
}
fs::path DataFilePath() {
    return ProcessUserFolder().DataFile();
}

}  // namespace kavo::common
