#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kavo::ui {

// The shell's default action ("open"). `target` is CP932: an address with a scheme
// ("http://...", "file:...", "mailto:..."), a document path, or a program. A program file that
// may be run is started with `arguments` as its argument list (no shell, no quoting needed: each
// argument reaches the program as one argv entry); anything else goes to the desktop's default
// handler and `arguments` must be empty. Returns false when nothing could be started.
class ShellService {
  public:
    virtual ~ShellService() = default;
    [[nodiscard]] virtual bool Open(const std::string& target,
                                    const std::vector<std::string>& arguments = {}) = 0;
};

// The real one: programs are started detached; addresses and documents go to "xdg-open".
class DesktopShell : public ShellService {
  public:
    bool Open(const std::string& target, const std::vector<std::string>& arguments = {}) override;
};

// Records what would have been opened; answers `result` (true unless told otherwise).
class ShellRecorder : public ShellService {
  public:
    struct Call {
        std::string target;
        std::vector<std::string> arguments;
    };
    bool Open(const std::string& target, const std::vector<std::string>& arguments = {}) override;
    void SetResult(bool result);
    std::vector<Call> calls() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    bool result_ = true;
    std::vector<Call> calls_;
};

// The user's Favorites folder: $KAVO_PLATFORM_DIR/Favorites (not created here).
std::filesystem::path FavoritesFolder();

}  // namespace kavo::ui
