#pragma once

#include <QObject>
#include <QTcpSocket>
#include <cstddef>

#include "harness/http/RecordedRequest.h"
#include "harness/http/ServerScript.h"

namespace kavo::test {

// One accepted connection of a test server: collects the request head, reports it, then plays a
// script (or relays what a proxy forwards). Deletes itself once the connection is over.
class ScriptRunner : public QObject {
    Q_OBJECT
  public:
    static constexpr qsizetype kHeadLimit = 64 * 1024;
    static constexpr qint64 kWriteBacklog = 64 * 1024;

    // Takes ownership of `socket`.
    ScriptRunner(QTcpSocket* socket, QObject* parent);
    ~ScriptRunner() override;

    // Plays `script` from its first step.
    void Run(const ServerScript& script);
    // For relaying: queue bytes, end the connection, and learn how much is still queued.
    void Write(const QByteArray& bytes);
    void End(ServerScript::Ending ending);
    qint64 Backlog() const;
    // Drops the connection at once (server stop).
    void Drop();

  Q_SIGNALS:
    void headReceived(const kavo::test::RecordedRequest& request);
    // Written bytes left the queue (relays use it to pace themselves).
    void drained();
    void finished();

  private:
    void OnReadyRead();
    void OnBytesWritten();
    void Advance();
    void Finish();
    // Writes at most the rest of the byte budget; false once the budget is spent.
    bool WriteLimited(const QByteArray& bytes);

    QTcpSocket* socket_;
    QByteArray head_;
    bool headDone_ = false;
    ServerScript script_;
    bool running_ = false;
    bool pausing_ = false;  // a pause step's timer runs
    bool blocked_ = false;  // the write queue is full
    std::size_t step_ = 0;
    int repeatsLeft_ = -1;
    qint64 sent_ = 0;
    bool ended_ = false;
    bool finished_ = false;
};

}  // namespace kavo::test
