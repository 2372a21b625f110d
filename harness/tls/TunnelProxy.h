#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <vector>

namespace kavo::test {

// An HTTP proxy on 127.0.0.1 that only builds tunnels: it reads a CONNECT request head, records
// it and, for a target on 127.0.0.1, answers 200 and relays bytes both ways until either side
// ends. With a refusal set it answers that instead and closes.
class TunnelProxy : public QObject {
    Q_OBJECT
  public:
    explicit TunnelProxy(QObject* parent = nullptr);
    [[nodiscard]] bool Listen();
    std::uint16_t Port() const { return server_.serverPort(); }
    // The whole answer to send instead of a tunnel ("HTTP/1.0 407 ...\r\n\r\n"); empty: none.
    void SetRefusal(QByteArray answer) { refusal_ = std::move(answer); }
    // The request heads received, in order.
    const std::vector<QByteArray>& Requests() const { return requests_; }

  private:
    void OnConnection();

    QTcpServer server_;
    QByteArray refusal_;
    std::vector<QByteArray> requests_;
};

}  // namespace kavo::test
