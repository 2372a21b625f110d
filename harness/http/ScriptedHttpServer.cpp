/*
 * Accepts loopback connections and gives each one a ScriptRunner child, whose headReceived signal
 * leads to recording the request, then to Answer, then to requestReceived. Answer looks up a
 * script by the exact request target: queued scripts come first, then the standing one, then the
 * fallback. No separate list of connections is kept: Stop and OpenConnections find the runners as
 * direct children, so a runner must keep this object as its parent. Nothing is accepted or
 * answered unless the event loop of this thread runs, for example inside WaitForRequests.
 */
#include "harness/http/ScriptedHttpServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include "harness/http/ScriptRunner.h"

namespace kavo::test {

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : ScriptedHttpServer(std::make_unique<QTcpServer>(), "http", parent) {}

// Response adds no length of its own, so the fallback's "9" has to match the nine bytes of "Not
// Found"; change both together.
ScriptedHttpServer::ScriptedHttpServer(std::unique_ptr<QTcpServer> server, std::string scheme,
                                       QObject* parent)
    : QObject(parent),
      server_(std::move(server)),
      scheme_(std::move(scheme)),
      fallback_(ServerScript::Response(
          404, {{"Content-Type", "text/html"}, {"Content-Length", "9"}}, "Not Found")) {
    // This signal comes once a connection is in the pending queue. With a TLS server newConnection
    // can come before that, while the handshake still runs, and nextPendingConnection would return
    // null.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this,
            &ScriptedHttpServer::OnNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer() {
    Stop();
}

bool ScriptedHttpServer::Listen() {
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        qWarning("test server: cannot listen on 127.0.0.1: %s", qPrintable(server_->errorString()));
        return false;
    }
    return true;
}

// Listening ends first so that no new runner appears during the loop. findChildren returns a list
// of its own, so a change to the children does not disturb the iteration.
void ScriptedHttpServer::Stop() {
    server_->close();
    for (ScriptRunner* runner : findChildren<ScriptRunner*>(Qt::FindDirectChildrenOnly)) {
        runner->Drop();
    }
}

std::uint16_t ScriptedHttpServer::Port() const {
    return server_->serverPort();
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(Port()) + path;
}

QByteArray ScriptedHttpServer::HostAndPort() const {
    return "127.0.0.1:" + QByteArray::number(Port());
}

void ScriptedHttpServer::On(const QByteArray& target, const ServerScript& script) {
    scripts_[target] = script;
}

void ScriptedHttpServer::OnNext(const QByteArray& target,
                                const std::vector<ServerScript>& scripts) {
    // Appends, so scripts left over from an earlier call are played before these.
    auto& queue = queued_[target];
    queue.insert(queue.end(), scripts.begin(), scripts.end());
}

void ScriptedHttpServer::SetFallback(const ServerScript& script) {
    fallback_ = script;
}

std::vector<RecordedRequest> ScriptedHttpServer::RequestsFor(const QByteArray& target) const {
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : requests_) {
        if (request.target == target) {
            matching.push_back(request);
        }
    }
    return matching;
}

// `count` is the total since construction, not the number of new requests: with one already
// recorded, a count of 2 waits for one more. Each round runs a local loop for at most 50 ms, then
// checks the total and the deadline again.
bool ScriptedHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (requests_.size() < count && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &ScriptedHttpServer::requestReceived, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::min<qint64>(deadline.remainingTime(), 50), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    return requests_.size() >= count;
}

int ScriptedHttpServer::OpenConnections() const {
    return static_cast<int>(findChildren<ScriptRunner*>(Qt::FindDirectChildrenOnly).size());
}

void ScriptedHttpServer::OnNewConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++accepted_;
        auto* runner = new ScriptRunner(socket, this);
        connect(runner, &ScriptRunner::headReceived, this,
                [this, runner](const RecordedRequest& request) {
                    // The request is recorded before the signal goes out, so a waiter woken by
                    // requestReceived already finds it in requests_.
                    requests_.push_back(request);
                    Answer(request, runner);
                    Q_EMIT requestReceived();
                });
    }
}

// Takes a queued script out of its queue, so each call can change the next answer. After
// OnNext("/a", {s1, s2}) and On("/a", s3), requests to "/a" get s1, s2, s3, s3. A used-up queue
// stays in the map, hence the check for empty. `found` is false just for the fallback.
ServerScript ScriptedHttpServer::ScriptFor(const QByteArray& target, bool* found) {
    *found = true;
    if (auto queued = queued_.find(target); queued != queued_.end() && !queued->second.empty()) {
        ServerScript script = queued->second.front();
        queued->second.erase(queued->second.begin());
        return script;
    }
    if (auto scripted = scripts_.find(target); scripted != scripts_.end()) {
        return scripted->second;
    }
    *found = false;
    return fallback_;
}

void ScriptedHttpServer::Answer(const RecordedRequest& request, ScriptRunner* runner) {
    bool found = false;
    runner->Run(ScriptFor(request.target, &found));
}

// Port 0 lets the system choose a free port. Returns 0 when the probe cannot listen; another
// process may take the port once the probe is closed.
std::uint16_t UnusedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const std::uint16_t port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace kavo::test
