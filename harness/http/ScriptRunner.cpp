/*
 * Collects a request head from one client socket, reports it with headReceived, and then writes
 * the answer. That comes either from a script, which Run starts and Advance steps through, or from
 * outside through Write and End. Writing stops while the socket's queue is above kWriteBacklog and
 * goes on from OnBytesWritten. All ways out lead to Finish, which emits finished once and deletes
 * the runner later.
 */
#include "harness/http/ScriptRunner.h"

#include <sys/socket.h>

#include <QTimer>

namespace kavo::test {

// Takes ownership of the socket. The first read is queued, so the creator can connect to
// headReceived before a head is reported.
ScriptRunner::ScriptRunner(QTcpSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &ScriptRunner::OnReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ScriptRunner::OnBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &ScriptRunner::Finish);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            Finish();
        }
    });
    // Bytes may have arrived before the runner was connected.
    QMetaObject::invokeMethod(this, &ScriptRunner::OnReadyRead, Qt::QueuedConnection);
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::OnReadyRead() {
    // Read even after the head is done, so that later bytes are discarded and do not pile up.
    const QByteArray bytes = socket_->readAll();
    if (headDone_ || bytes.isEmpty()) {
        return;
    }
    head_ += bytes;
    const bool ended = head_.contains("\r\n\r\n") || head_.contains("\n\n") ||
                       head_.startsWith("\r\n") || head_.startsWith('\n');
    if (ended || head_.size() > kHeadLimit) {
        // Set before the signal, since a handler may end the connection at once and Finish would
        // then report the head again.
        headDone_ = true;
        Q_EMIT headReceived(RecordedRequest::Parse(head_));
    }
}

void ScriptRunner::Run(const ServerScript& script) {
    script_ = script;
    running_ = true;
    step_ = 0;
    // -1 means that no Repeat step is under way.
    repeatsLeft_ = -1;
    Advance();
}

// Returns false once the script's byte limit is reached. With a limit of 100 and 80 sent, 50 more
// bytes are cut to 20; Advance then skips the remaining steps and goes to the ending.
bool ScriptRunner::WriteLimited(const QByteArray& bytes) {
    const auto limit = script_.byteLimit();
    if (!limit) {
        socket_->write(bytes);
        sent_ += bytes.size();
        return true;
    }
    const qint64 room = std::max<qint64>(*limit - sent_, 0);
    const qint64 size = std::min<qint64>(room, bytes.size());
    socket_->write(bytes.constData(), size);
    sent_ += size;
    return sent_ < *limit;
}

void ScriptRunner::Advance() {
    pausing_ = false;
    blocked_ = false;
    while (running_ && !finished_) {
        if (socket_->bytesToWrite() > kWriteBacklog) {
            blocked_ = true;  // resumed by OnBytesWritten
            return;
        }
        if (step_ >= script_.steps().size()) {
            running_ = false;
            End(script_.ending());
            return;
        }
        const ServerScript::Step& step = script_.steps()[step_];
        if (const auto* send = std::get_if<ServerScript::Send>(&step)) {
            ++step_;
            if (!WriteLimited(send->bytes)) {
                step_ = script_.steps().size();
            }
        } else if (const auto* pause = std::get_if<ServerScript::Pause>(&step)) {
            // Moved on before the wait, so that the timer resumes with the step after the pause.
            ++step_;
            pausing_ = true;
            QTimer::singleShot(pause->length, this, &ScriptRunner::Advance);
            return;
        } else if (const auto* repeat = std::get_if<ServerScript::Repeat>(&step)) {
            if (repeatsLeft_ < 0) {
                repeatsLeft_ = repeat->count;
            }
            if (repeatsLeft_ == 0 || repeat->chunk.isEmpty()) {
                repeatsLeft_ = -1;
                ++step_;
                continue;
            }
            // One chunk a round, so the backlog is checked between chunks. A count of 3 goes 3, 2,
            // 1, 0 and then back to -1 for the next Repeat.
            --repeatsLeft_;
            if (!WriteLimited(repeat->chunk)) {
                step_ = script_.steps().size();
            }
        }
    }
}

void ScriptRunner::OnBytesWritten() {
    if (socket_->bytesToWrite() > kWriteBacklog) {
        return;
    }
    // A pause is left to its timer; a drained queue must not shorten it.
    if (running_ && blocked_ && !pausing_) {
        Advance();
    }
    Q_EMIT drained();
}

void ScriptRunner::Write(const QByteArray& bytes) {
    if (!finished_ && !ended_) {
        socket_->write(bytes);
    }
}

qint64 ScriptRunner::Backlog() const {
    return socket_->bytesToWrite();
}

void ScriptRunner::End(ServerScript::Ending ending) {
    if (ended_ || finished_) {
        return;
    }
    ended_ = true;
    switch (ending) {
        case ServerScript::Ending::Close:
            // Writes what is queued, then an orderly shutdown.
            socket_->disconnectFromHost();
            break;
        case ServerScript::Ending::Reset: {
            // Hands queued bytes to the system first, because abort() discards what is still in
            // the socket's buffer.
            socket_->flush();
            // A zero linger time makes close() send a reset instead of a shutdown.
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &hard, sizeof hard);
            socket_->abort();
            Finish();
            break;
        }
        // The connection stays open and silent until the client leaves or Drop is called.
        case ServerScript::Ending::Hang:
            break;
    }
}

void ScriptRunner::Drop() {
    socket_->abort();
    Finish();
}

void ScriptRunner::Finish() {
    if (finished_) {
        return;
    }
    // Set before the signals below, so that a handler that calls Run or End here writes nothing,
    // and a second Finish returns at once.
    finished_ = true;
    running_ = false;
    if (!headDone_ && !head_.isEmpty()) {
        // A client that gave up before its head was complete is recorded with what it sent.
        headDone_ = true;
        Q_EMIT headReceived(RecordedRequest::Parse(head_));
    }
    Q_EMIT finished();
    // Deferred, because this can run inside a signal of the socket, which is a child of the
    // runner.
    deleteLater();
}

}  // namespace kavo::test
