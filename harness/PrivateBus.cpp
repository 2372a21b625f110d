// A session bus of the test binary's own: a dbus-daemon started before the application object,
// so that windows and servers announced by one test binary are never seen by another running
// beside it. The daemon ends with the test process, even when the process is killed.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/TestEnvironment.h"

namespace kavo::test::detail {

namespace {

pid_t g_daemon = -1;

}  // namespace

bool StartPrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::close(fds[0]);
        const std::string printAddress = "--print-address=" + std::to_string(fds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nosyslog",
                 printAddress.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string address;
    char buffer[256];
    while (address.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        address.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const std::size_t end = address.find('\n');
    if (end == std::string::npos || end == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return false;
    }
    address.resize(end);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    g_daemon = child;
    return true;
}

void StopPrivateBus() {
    if (g_daemon > 0) {
        ::kill(g_daemon, SIGTERM);
        ::waitpid(g_daemon, nullptr, 0);
        g_daemon = -1;
    }
}

}  // namespace kavo::test::detail
