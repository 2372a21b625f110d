#pragma once

#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/http/RecordedRequest.h"
#include "harness/http/ServerScript.h"

namespace kavo::test {

class ScriptRunner;

// An HTTP server on 127.0.0.1 (an ephemeral port) that runs in the test's event loop and answers
// each request by the script set for its request target. It records every request it receives.
// A request target with no script gets a 404. Requests are recorded once their head is complete
// (or the head grew past 64 KB, or the client closed first).
class ScriptedHttpServer : public QObject {
    Q_OBJECT
  public:
    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1; false if that fails (see Listen's error in the log).
    [[nodiscard]] bool Listen();
    // Stops listening and drops every open connection.
    void Stop();

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by `path`.
    std::string Url(const std::string& path = "/") const;
    // "127.0.0.1:<port>", as a Host header for a non-default port carries it.
    QByteArray HostAndPort() const;

    // Every request whose target is `target` (exactly: "/a?b=1") is answered with `script`.
    void On(const QByteArray& target, const ServerScript& script);
    // The next requests to `target` are answered by these scripts in turn, then by the script
    // set with On (or a 404).
    void OnNext(const QByteArray& target, const std::vector<ServerScript>& scripts);
    // The answer for targets without a script (default: a 404 with a short body).
    void SetFallback(const ServerScript& script);

    const std::vector<RecordedRequest>& Requests() const { return requests_; }
    // Requests to `target` only.
    std::vector<RecordedRequest> RequestsFor(const QByteArray& target) const;
    // Waits (running the event loop) until `count` requests were recorded; false on time-out.
    [[nodiscard]] bool WaitForRequests(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Connections accepted so far, and those still open.
    int AcceptedConnections() const { return accepted_; }
    int OpenConnections() const;

  Q_SIGNALS:
    void requestReceived();

  protected:
    // A server that accepts through `server` (a TLS one) and names its URLs with `scheme`.
    ScriptedHttpServer(std::unique_ptr<QTcpServer> server, std::string scheme, QObject* parent);

    // Picks the script for a recorded request; the proxy overrides this to forward.
    virtual void Answer(const RecordedRequest& request, ScriptRunner* runner);
    ServerScript ScriptFor(const QByteArray& target, bool* found);

  private:
    void OnNewConnection();

    std::unique_ptr<QTcpServer> server_;
    std::string scheme_ = "http";
    std::map<QByteArray, ServerScript> scripts_;
    std::map<QByteArray, std::vector<ServerScript>> queued_;
    ServerScript fallback_;
    std::vector<RecordedRequest> requests_;
    int accepted_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
std::uint16_t UnusedPort();

}  // namespace kavo::test
