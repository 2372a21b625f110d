#include "platform/net/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>

namespace kavo::net {
namespace {

NetError FromErrno(int code) {
    switch (code) {
        case 0:
            return NetError::None;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return NetError::WouldBlock;
        case ECONNREFUSED:
            return NetError::ConnectionRefused;
        case ENETUNREACH:
        case ENETDOWN:
            return NetError::NetworkUnreachable;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return NetError::HostUnreachable;
        case ETIMEDOUT:
            return NetError::TimedOut;
        case ECONNRESET:
        case EPIPE:
            return NetError::ConnectionReset;
        case ECONNABORTED:
            return NetError::ConnectionAborted;
        case ENOTCONN:
            return NetError::InvalidState;
        case EBADF:
            return NetError::NotOpen;
        default:
            return NetError::Other;
    }
}

}  // namespace

TcpSocket::TcpSocket(QObject* parent) : QObject(parent) {}

TcpSocket::~TcpSocket() {
    Close();
}

void TcpSocket::Arm(QSocketNotifier*& notifier, QSocketNotifier::Type type) {
    // One notifier of each kind for the object's life, moved to each new descriptor: making and
    // deleting them for every connection costs more than the connection's own system calls.
    if (notifier == nullptr) {
        notifier = new QSocketNotifier(fd_, type, this);
        connect(notifier, &QSocketNotifier::activated, this,
                type == QSocketNotifier::Read ? &TcpSocket::OnReadable : &TcpSocket::OnWritable);
    } else {
        notifier->setSocket(fd_);
        notifier->setEnabled(true);
    }
}

bool TcpSocket::Create() {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    state_ = State::Created;
    return true;
}

NetError TcpSocket::Connect(Ipv4Address address, std::uint16_t port) {
    if (fd_ < 0) {
        return NetError::NotOpen;
    }
    if (state_ != State::Created) {
        return NetError::InvalidState;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address.value);
    int result;
    do {
        result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (result < 0 && errno == EINTR);
    const int code = result == 0 ? 0 : errno;
    if (code != 0 && code != EINPROGRESS && code != ECONNREFUSED && code != ENETUNREACH &&
        code != EHOSTUNREACH && code != ETIMEDOUT) {
        return FromErrno(code);
    }
    state_ = State::Connecting;
    Arm(writeNotifier_, QSocketNotifier::Write);
    if (code != 0 && code != EINPROGRESS) {
        // A failure the system knew at once is reported from the event loop too, so that the
        // owner handles every connect outcome in one place. The failed socket may never wake
        // the notifier (its error is already taken), hence the queued call.
        writeNotifier_->setEnabled(false);
        const unsigned ticket = connectTicket_;
        const NetError error = FromErrno(code);
        QMetaObject::invokeMethod(
            this,
            [this, ticket, error] {
                if (ticket == connectTicket_ && state_ == State::Connecting) {
                    FinishConnect(error);
                }
            },
            Qt::QueuedConnection);
    }
    return NetError::None;
}

void TcpSocket::OnWritable() {
    if (state_ != State::Connecting) {
        return;
    }
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &size) < 0) {
        code = errno;
    }
    if (code == 0) {
        // The connect may also have failed without SO_ERROR (a peer gone at once).
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerSize) < 0) {
            code = errno == ENOTCONN ? ECONNREFUSED : errno;
        }
    }
    FinishConnect(FromErrno(code));
}

void TcpSocket::FinishConnect(NetError error) {
    writeNotifier_->setEnabled(false);
    if (error == NetError::None) {
        state_ = State::Connected;
        Arm(readNotifier_, QSocketNotifier::Read);
    } else {
        state_ = State::Finished;
    }
    Q_EMIT connected(error);
}

void TcpSocket::OnReadable() {
    if (readNotifier_ == nullptr || !readNotifier_->isEnabled() || state_ != State::Connected) {
        return;
    }
    // Look without taking: data means `readable`, the end of the stream or an error means
    // `closed`. Data before a close is always offered first.
    char probe;
    ssize_t result;
    do {
        result = ::recv(fd_, &probe, 1, MSG_PEEK);
    } while (result < 0 && errno == EINTR);
    const int code = result < 0 ? errno : 0;
    if (code == EAGAIN || code == EWOULDBLOCK) {
        return;
    }
    if (result > 0) {
        // No more notifications until the owner receives. An owner that receives inside its
        // slot (the usual case) keeps the notifier as it is, which spares the event loop two
        // changes of what it watches for each piece of data.
        QPointer<TcpSocket> self(this);
        const int fd = fd_;
        receivedInSlot_ = false;
        Q_EMIT readable();
        if (self && fd_ == fd && state_ == State::Connected && !receivedInSlot_) {
            readNotifier_->setEnabled(false);
        }
        return;
    }
    readNotifier_->setEnabled(false);
    const NetError error = FromErrno(code);
    StopNotifiers();
    state_ = State::Finished;
    Q_EMIT closed(error);
}

IoResult TcpSocket::Send(const char* data, std::size_t length) {
    if (fd_ < 0) {
        return {0, NetError::NotOpen};
    }
    if (state_ != State::Connected) {
        return {0, NetError::InvalidState};
    }
    ssize_t result;
    do {
        result = ::send(fd_, data, length, MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return {0, FromErrno(errno)};
    }
    return {static_cast<std::size_t>(result), NetError::None};
}

IoResult TcpSocket::Receive(char* buffer, std::size_t capacity) {
    if (fd_ < 0) {
        return {0, NetError::NotOpen};
    }
    if (state_ != State::Connected && state_ != State::Finished) {
        return {0, NetError::InvalidState};
    }
    ssize_t result;
    do {
        result = ::recv(fd_, buffer, capacity, 0);
    } while (result < 0 && errno == EINTR);
    const int code = result < 0 ? errno : 0;
    receivedInSlot_ = true;
    if (readNotifier_ != nullptr && state_ == State::Connected) {
        readNotifier_->setEnabled(true);
    }
    if (result < 0) {
        return {0, FromErrno(code)};
    }
    return {static_cast<std::size_t>(result), NetError::None};
}

void TcpSocket::StopNotifiers() {
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
        }
    }
}

void TcpSocket::Close() {
    ++connectTicket_;
    StopNotifiers();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::Closed;
}

}  // namespace kavo::net
