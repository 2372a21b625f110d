/*
 * Carries signals from handler context to the event loop through a pipe: OnSignal writes a byte,
 * the notifier fires, and ReadPending hands each byte to the handler. A signal handler receives no
 * object pointer, so the pipe is global and g_taken lets one installed object own it at a time.
 * Install builds pipe and notifier before the signal actions, and the destructor undoes them in
 * the opposite order.
 */
#include "server/shell/SessionSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>

namespace kavo::shell {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};

void OnSignal(int signalNumber) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: a save is pending already.
    [[maybe_unused]] ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SessionSignals::SessionSignals(Handler handler) : handler_(std::move(handler)) {}

SessionSignals::~SessionSignals() {
    if (!installed_) {
        return;
    }
    // Default actions come back first, so that no later signal writes to a closed descriptor.
    for (int s : kSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    // The notifier watches the read end, so it goes before that descriptor is closed.
    notifier_.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_taken.store(false);
}

bool SessionSignals::Install() {
    if (installed_) {
        return true;
    }
    if (g_taken.exchange(true)) {
        return false;
    }
    // Non-blocking matters at both ends: the signal handler cannot stall on a full pipe, and
    // ReadPending's loop ends when the pipe is empty.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_taken.store(false);
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadPending(); });
    for (int s : kSignals) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
    installed_ = true;
    return true;
}

void SessionSignals::ReadPending() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = read(g_pipe[0], bytes, sizeof bytes);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (handler_) {
                handler_(bytes[i]);
            }
        }
    }
}

}  // namespace kavo::shell
