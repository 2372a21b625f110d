#include "platform/ui/System.h"

#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ui/Cp932.h"

namespace kavo::ui {

namespace fs = std::filesystem;

std::uint64_t TickCount64() {
    timespec ts{};
    // Boot time counts time asleep too, as the classic tick count does.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &ts);
    }
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t TickCount() {
    return static_cast<std::uint32_t>(TickCount64());
}

std::optional<fs::path> GetTempFileName(const fs::path& dir, std::string_view prefix,
                                        unsigned unique) {
    std::string stem(prefix.substr(0, 3));
    // The prefix names a file inside `dir`, never a way out of it.
    if (stem.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    auto nameFor = [&](unsigned number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number);
        return dir / (stem + hex + ".tmp");
    };
    if (unique != 0) {
        return nameFor(unique & 0xFFFF);
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        return std::nullopt;
    }
    // Start from the clock plus a per-process step so that two processes rarely walk the same
    // numbers; the exclusive create below is what makes a name unique.
    static std::atomic<unsigned> step{0};
    unsigned start =
        static_cast<unsigned>(TickCount64() + static_cast<std::uint64_t>(::getpid()) * 7919u +
                              step.fetch_add(1) * 4099u) &
        0xFFFF;
    for (unsigned i = 0; i < 0x10000; ++i) {
        unsigned number = (start + i) & 0xFFFF;
        if (number == 0) {
            continue;
        }
        fs::path path = nameFor(number);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> UserName() {
    std::string name;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        name = found->pw_name;
    } else if (const char* logname = std::getenv("LOGNAME"); logname != nullptr) {
        name = logname;
    } else if (const char* user = std::getenv("USER"); user != nullptr) {
        name = user;
    }
    // The name becomes a folder name; one that could step outside its parent is refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    return detail::Utf8ToCp932(name);
}

}  // namespace kavo::ui
