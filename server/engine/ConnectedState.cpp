/*
 * Keeps the last answer to the connectivity question and uses a netlink socket purely as a hint
 * that it may be out of date. The notifier runs Drain from the Qt event loop, Drain sets stale_,
 * and the next Ask queries again and clears it.
 */
#include "server/engine/ConnectedState.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "platform/inet/Connected.h"

namespace kavo::engine {

ConnectedState::ConnectedState(std::function<bool()> query)
    : query_(query ? std::move(query) : std::function<bool()>(&inet::IsConnected)) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) {
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        // With fd_ at -1, Ask runs the query on each undecided question instead of relying on
        // reports.
        fd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
}

ConnectedState::~ConnectedState() {
    // The notifier watches fd_, so it must be gone before the descriptor is closed.
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ConnectedState::Drain() {
    // The content does not matter: any report (or a lost one, ENOBUFS) makes the answer stale.
    char buffer[8192];
    while (::recv(fd_, buffer, sizeof buffer, 0) > 0 || errno == ENOBUFS) {
    }
    stale_ = true;
}

bool ConnectedState::Ask() {
    if (const std::optional<bool> decided = inet::DecidedConnectedAnswer()) {
        return *decided;
    }
    if (stale_ || fd_ < 0) {
        answer_ = query_();
        stale_ = false;
    }
    return answer_;
}

}  // namespace kavo::engine
