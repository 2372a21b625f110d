#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>

#include "platform/net/NetTypes.h"

namespace kavo::net {

// A non-blocking IPv4 stream socket whose events arrive as signals from the owning thread's event
// loop, one at a time:
//   connected(error) once, when a connect started by Connect completes or fails;
//   readable()       when data can be received; not again until the owner calls Receive;
//   closed(error)    once, when the peer has closed (None) or reset (ConnectionReset) the
//                    connection and no unread data is left.
// The socket keeps no buffers of its own: unread data stays in the system, which slows the peer
// down. Notifications run from Create until Close; Close and the destructor emit nothing. The
// owner may Close or delete the socket (also with plain `delete`) inside any of its slots.
class TcpSocket : public QObject {
    Q_OBJECT
  public:
    enum class State { Closed, Created, Connecting, Connected, Finished };

    explicit TcpSocket(QObject* parent = nullptr);
    ~TcpSocket() override;

    // Closes any previous socket and opens a new one. False when the system refuses.
    [[nodiscard]] bool Create();

    // Starts connecting. None means the connect is in progress and `connected` follows (also
    // when the system already knows it failed, e.g. a refused loopback connect: the error then
    // arrives in `connected`). Any other result is an immediate failure, and nothing follows.
    [[nodiscard]] NetError Connect(Ipv4Address address, std::uint16_t port);

    // Sends what the system accepts now without blocking; size may be less than `length`.
    [[nodiscard]] IoResult Send(const char* data, std::size_t length);

    // Receives what is available, at most `capacity` bytes (see IoResult). Each call re-arms
    // `readable`. After `closed`, repeated calls return what is left and then size 0.
    [[nodiscard]] IoResult Receive(char* buffer, std::size_t capacity);

    // Closes the socket; no further signal is emitted for it.
    void Close();

    State state() const { return state_; }
    bool IsOpen() const { return fd_ >= 0; }

  Q_SIGNALS:
    void connected(kavo::net::NetError error);
    void readable();
    void closed(kavo::net::NetError error);

  private:
    void OnWritable();
    void OnReadable();
    void Arm(QSocketNotifier*& notifier, QSocketNotifier::Type type);
    void StopNotifiers();
    void FinishConnect(NetError error);

    int fd_ = -1;
    State state_ = State::Closed;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    bool receivedInSlot_ = false;  // Receive was called during the last `readable`
    unsigned connectTicket_ = 0;   // a queued connect failure of an earlier socket is dropped
};

}  // namespace kavo::net
