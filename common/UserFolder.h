#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace kavo::common {

// The per-user folder that every program of the suite shares: "<program folder>/<user name>",
// filled from "<program folder>/Default" the first time a user runs the suite. When the program
// folder cannot be written (an installed prefix), the per-user folder is
// "${XDG_DATA_HOME:-~/.local/share}/kavo/<user name>" instead; every program decides the same
// way, so they all agree. Paths are native file names (the user name as the file system spells
// it).

// The files copied from the default folder, in the order they are copied.
inline constexpr std::array<std::string_view, 6> kDefaultFiles = {
    "data.xml", "AllowUrl.txt", "HtmlFilter.ini", "Tovel.ini", "Password.ini", "SearchEngine.xml"};
// The stylesheet that shows the data file as a table in the browser. It is the program's, not
// the user's: the set-up keeps the user folder's copy equal to the Default folder's.
inline constexpr std::string_view kStatusStylesheet = "status.xsl";

// What the folder set-up starts from. ForThisProcess() gives the real values; tests build their
// own program folder and pass it here.
struct UserFolderContext {
    // The folder of the running module's own file (program or shared library).
    std::filesystem::path programFolder;
    // The login name used as the folder name; "noname" when empty.
    std::string userName;
    // The folder of the process's executable: "Setting.ini" there takes the settings until a
    // set-up succeeds.
    std::filesystem::path executableFolder;
    // Where the per-user folders go instead when the program folder is not writable; empty:
    // always beside the programs.
    std::filesystem::path userDataFolder = {};
    bool programFolderWritable = true;

    static UserFolderContext ForThisProcess();
};

// Folder paths are fixed at construction; the three settings-file paths move to the user folder
// once, at the first successful Prepare(). Safe to use from several threads.
class UserFolder {
  public:
    explicit UserFolder(UserFolderContext context);

    // Creates the user folder when missing and copies every default file the user does not have
    // yet; never overwrites a user's file. False when the default folder is missing (nothing is
    // created) or a copy fails (the files after it are not copied, the settings paths stay).
    [[nodiscard]] bool Prepare();
    bool Prepared() const;

    const std::filesystem::path& ProgramFolder() const { return programFolder_; }
    const std::filesystem::path& DefaultFolder() const { return defaultFolder_; }
    const std::filesystem::path& Folder() const { return userFolder_; }
    // The folder the user folder is in: the program folder, or the per-user data folder when
    // the program folder is not writable. The server keeps its temporary folder there.
    std::filesystem::path UserRoot() const { return userFolder_.parent_path(); }
    // "root.xml" beside the programs: the template the data file is saved on.
    std::filesystem::path DataTemplateFile() const { return programFolder_ / "root.xml"; }
    // The user folder's "data.xml", whatever the set-up gave.
    std::filesystem::path DataFile() const { return userFolder_ / "data.xml"; }
    // "Tovel.ini", "Password.ini" and "HtmlFilter.ini" of the user folder after a successful
    // set-up; before it (and for ever when it failed) "Setting.ini" in the executable's folder.
    std::filesystem::path GeneralSettingsFile() const;
    std::filesystem::path PasswordFile() const;
    std::filesystem::path HtmlFilterFile() const;

  private:
    std::filesystem::path programFolder_;
    std::filesystem::path defaultFolder_;
    std::filesystem::path userFolder_;

    mutable std::mutex mutex_;
    bool prepared_ = false;
    std::filesystem::path generalSettingsFile_;
    std::filesystem::path passwordFile_;
    std::filesystem::path htmlFilterFile_;
};

// The folder of the module (program or shared library) this code is linked into.
std::filesystem::path ModuleFolder();
// The folder of the running process's executable.
std::filesystem::path ExecutableFolder();
// "${XDG_DATA_HOME:-~/.local/share}/kavo": the per-user folders of an installed suite.
std::filesystem::path UserDataFolder();

// The process's own folder set-up, built once from UserFolderContext::ForThisProcess().
UserFolder& ProcessUserFolder();

// Shorthands on ProcessUserFolder().
[[nodiscard]] bool PrepareUserFolder();
std::filesystem::path ProgramFolder();
std::filesystem::path DefaultFolder();
std::filesystem::path UserFolderPath();
std::filesystem::path GeneralSettingsFile();
std::filesystem::path PasswordFile();
std::filesystem::path HtmlFilterFile();
std::filesystem::path DataFilePath();

}  // namespace kavo::common
