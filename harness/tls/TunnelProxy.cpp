/*
 * Accepts clients on the loopback address and turns a CONNECT request into a byte relay to a local
 * port, all through socket signals on the event loop. A buffer per client collects the request
 * head; once it is complete, the client is either refused or marked as tunnelled, and a second
 * socket carries its traffic. The refusal is looked up when a head completes, so setting it
 * affects later requests, not open tunnels.
 */
#include "harness/tls/TunnelProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace kavo::test {

TunnelProxy::TunnelProxy(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TunnelProxy::OnConnection);
}

bool TunnelProxy::Listen() {
    // Port 0 lets the system pick a free port, which Port() then reports.
    return server_.listen(QHostAddress::LocalHost, 0);
}

void TunnelProxy::OnConnection() {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        auto* head = new QByteArray;
        connect(client, &QObject::destroyed, this, [head] { delete head; });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            if (client->property("tunnel").toBool()) {
                return;  // the relay reads
            }
            head->append(client->readAll());
            // Searches everything collected so far, since a head may arrive in pieces.
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            // Recorded before the decision below, so refused requests are listed too.
            requests_.push_back(head->left(end + 4));
            const QByteArray line = head->left(head->indexOf("\r\n"));
            const QList<QByteArray> words = line.split(' ');
            const QByteArray target = words.size() >= 2 ? words[1] : QByteArray();
            if (!refusal_.isEmpty() || words[0] != "CONNECT" || !target.startsWith("127.0.0.1:")) {
                client->write(refusal_.isEmpty() ? QByteArray("HTTP/1.0 403 Forbidden\r\n\r\n")
                                                 : refusal_);
                client->disconnectFromHost();
                return;
            }
            client->setProperty("tunnel", true);
            auto* origin = new QTcpSocket(client);
            const QByteArray early = head->mid(end + 4);
            connect(origin, &QTcpSocket::connected, client, [client, origin, early] {
                client->write("HTTP/1.0 200 Connection established\r\n\r\n");
                if (!early.isEmpty()) {
                    origin->write(early);
                }
                connect(client, &QTcpSocket::readyRead, origin,
                        [client, origin] { origin->write(client->readAll()); });
                connect(origin, &QTcpSocket::readyRead, client,
                        [client, origin] { client->write(origin->readAll()); });
                connect(origin, &QTcpSocket::disconnected, client, [client, origin] {
                    client->write(origin->readAll());
                    client->disconnectFromHost();
                });
                connect(client, &QTcpSocket::disconnected, origin,
                        [origin] { origin->disconnectFromHost(); });
                // Once the tunnel is marked, the head reader leaves new bytes alone. Those that
                // came while the origin was still connecting wait in the client, and no further
                // signal need announce them.
                origin->write(client->readAll());
            });
            origin->connectToHost(QHostAddress::LocalHost, target.mid(10).toUShort());
        });
    }
}

}  // namespace kavo::test
