/*
 * Answers whether the machine is online by asking in a fixed order: the process-wide override,
 * then the environment variable, then the list of network interfaces. The override is a single
 * atomic int, so one thread may set it while another reads it.
 */
#include "platform/inet/Connected.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kavo::inet {

namespace {

// -1: no override; 0 or 1: the answer.
std::atomic<int> g_override{-1};

bool InterfaceUp() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool up = false;
    for (ifaddrs* it = list; it != nullptr && !up; it = it->ifa_next) {
        // An interface can be listed without an address, so the null check has to come before
        // sa_family is read.
        if (it->ifa_addr == nullptr || (it->ifa_flags & IFF_UP) == 0 ||
            (it->ifa_flags & IFF_RUNNING) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        int family = it->ifa_addr->sa_family;
        up = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return up;
}

}  // namespace

std::optional<bool> DecidedConnectedAnswer() {
    int forced = g_override.load();
    if (forced >= 0) {
        return forced == 1;
    }
    // A value other than "0" or "1" counts as undecided.
    if (const char* env = std::getenv("KAVO_CONNECTED"); env != nullptr) {
        if (std::strcmp(env, "0") == 0) {
            return false;
        }
        if (std::strcmp(env, "1") == 0) {
            return true;
        }
    }
    return std::nullopt;
}

bool IsConnected() {
    if (const std::optional<bool> decided = DecidedConnectedAnswer()) {
        return *decided;
    }
    return InterfaceUp();
}

void SetConnectedOverride(std::optional<bool> connected) {
    g_override.store(connected ? (*connected ? 1 : 0) : -1);
}

}  // namespace kavo::inet
