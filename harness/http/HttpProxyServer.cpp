/*
 * Answers proxy requests either from a script or by passing them to a local origin. Answer looks
 * for a script under the absolute URI first; failing that, it checks the host, rewrites the head
 * and starts a Relay, which carries the origin's bytes to the client's ScriptRunner. The Relay is
 * a child of that runner and goes away with it.
 */
#include "harness/http/HttpProxyServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include "harness/http/ScriptRunner.h"

namespace kavo::test {
namespace {

// Relays one forwarded exchange: the request to the origin, the answer back to the client,
// no faster than the client takes it.
class Relay : public QObject {
  public:
    Relay(ScriptRunner* client, const QByteArray& request, quint16 port)
        : QObject(client), client_(client) {
        // Bounds what is held for a slow client: once this buffer is full, the socket stops
        // reading and the origin has to wait.
        origin_.setReadBufferSize(ScriptRunner::kWriteBacklog);
        connect(&origin_, &QTcpSocket::connected, this, [this, request] {
            reached_ = true;
            origin_.write(request);
        });
        connect(&origin_, &QTcpSocket::readyRead, this, &Relay::Pump);
        connect(&origin_, &QTcpSocket::disconnected, this, &Relay::Pump);
        connect(&origin_, &QTcpSocket::errorOccurred, this, &Relay::Pump);
        connect(client_, &ScriptRunner::drained, this, &Relay::Pump);
        origin_.connectToHost(QHostAddress::LocalHost, port);
    }

  private:
    // Runs on news from either side. Each write adds at most kWriteBacklog to a backlog below it,
    // so the client's queue stays under twice that; `drained` resumes the copying.
    void Pump() {
        while (origin_.bytesAvailable() > 0 && client_->Backlog() < ScriptRunner::kWriteBacklog) {
            client_->Write(origin_.read(ScriptRunner::kWriteBacklog));
        }
        // The origin may disconnect while bytes are still unread, so the end waits for an empty
        // buffer. A later call changes nothing, as the runner ignores Write and End once it has
        // ended.
        if (origin_.state() == QAbstractSocket::UnconnectedState && origin_.bytesAvailable() == 0) {
            if (!reached_) {
                client_->Write("HTTP/1.0 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            }
            client_->End(ServerScript::Ending::Close);
        }
    }

    ScriptRunner* client_;
    QTcpSocket origin_;
    bool reached_ = false;
};

}  // namespace

HttpProxyServer::HttpProxyServer(QObject* parent) : ScriptedHttpServer(parent) {}

HttpProxyServer::~HttpProxyServer() = default;

void HttpProxyServer::Answer(const RecordedRequest& request, ScriptRunner* runner) {
    bool found = false;
    ServerScript script = ScriptFor(request.target, &found);
    if (found) {
        runner->Run(script);
        return;
    }
    const QUrl url(QString::fromLatin1(request.target), QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || url.scheme() != QLatin1String("http") ||
        (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))) {
        runner->Run(ServerScript::Response(
            502, {{"Content-Type", "text/plain"}, {"Content-Length", "11"}}, "Bad Gateway"));
        return;
    }
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray head = request.method + ' ' + target + ' ' + request.version + "\r\n";
    for (const auto& [name, value] : request.headers) {
        if (!name.toLower().startsWith("proxy-")) {
            head += name + ": " + value + "\r\n";
        }
    }
    head += "\r\n";
    // Recorded before the connection is tried, so a request whose origin cannot be reached is
    // listed too.
    forwarded_.push_back(RecordedRequest::Parse(head));
    new Relay(runner, head, static_cast<quint16>(url.port(80)));
}

}  // namespace kavo::test
