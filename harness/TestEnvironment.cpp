/*
 * Gives a test process a throwaway home and the file helpers that work in it. IsolateEnvironment
 * creates the folder, stores its path in g_home and redirects the environment there. MakeTempDir
 * and CopyIntoOwnProgramFolder build below that path, so they depend on it having run first;
 * RemoveTestHome deletes the whole tree at the end.
 */
#include "harness/TestEnvironment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kavo::test {

namespace {

// Empty until IsolateEnvironment succeeds, which RemoveTestHome takes as nothing to delete.
std::filesystem::path g_home;

void SetEnv(const char* name, const std::filesystem::path& value) {
    ::setenv(name, value.c_str(), 1);
}

}  // namespace

const std::filesystem::path& TestHome() {
    return g_home;
}

std::filesystem::path MakeTempDir(const std::string& stem) {
    static int counter = 0;
    for (;;) {
        auto dir = g_home / "tmp" / (stem + "-" + std::to_string(++counter));
        std::error_code ec;
        // An existing folder gives false without an error, so the loop tries the next number; a
        // real error throws below.
        if (std::filesystem::create_directories(dir, ec)) {
            return dir;
        }
        if (ec) {
            throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
        }
    }
}

std::filesystem::path CopyIntoOwnProgramFolder(const std::filesystem::path& built) {
    const std::filesystem::path program = MakeTempDir("program");
    std::filesystem::copy_file(built, program / built.filename());
    std::filesystem::copy(built.parent_path() / "Default", program / "Default",
                          std::filesystem::copy_options::recursive);
    return program / built.filename();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace detail {

void IsolateEnvironment() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so templ then holds
    // the real name.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kavo-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("cannot create the test home under " + templ);
    }
    g_home = templ;
    std::filesystem::create_directories(g_home / "runtime");
    // The XDG rules want a runtime folder that its owner alone can enter.
    std::filesystem::permissions(g_home / "runtime", std::filesystem::perms::owner_all);
    SetEnv("HOME", g_home);
    SetEnv("XDG_CONFIG_HOME", g_home / ".config");
    SetEnv("XDG_DATA_HOME", g_home / ".local/share");
    SetEnv("XDG_CACHE_HOME", g_home / ".cache");
    SetEnv("XDG_RUNTIME_DIR", g_home / "runtime");
    SetEnv("KAVO_PLATFORM_DIR", g_home / "kavo-platform");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

void RemoveTestHome() {
    // Any value keeps the folder, even an empty one.
    if (std::getenv("KAVO_KEEP_TEST_HOME") != nullptr || g_home.empty()) {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
}

}  // namespace detail
}  // namespace kavo::test
