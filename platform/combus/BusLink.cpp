/*
 * Carries byte-array calls over D-Bus by passing work between the callers' threads, the bus thread
 * and the home thread. Outgoing calls are posted to the worker, which sends them and hands the
 * answer either to a waiter shared with the blocked caller or to a callback posted home. Incoming
 * calls reach the worker through its virtual object, are checked and copied there, then go home
 * with a token that later finds the stored message again. A per-thread count of running loops
 * decides whether a wait may serve events or must block.
 */
#include "platform/combus/BusLink.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/combus/ComBus.h"
#include "platform/combus/Wire.h"

namespace kavo::combus {

namespace {

constexpr QEventLoop::ProcessEventsFlags kWaitFlags =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents;
// How often the link looks whether the bus connection still stands.
constexpr int kConnectionCheckMs = 500;
// What a wait allows the bus thread beyond the call's own time-out before giving up on it.
constexpr int kReplyGraceMs = 2000;

const QString kDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString kTooLarge = QStringLiteral("org.kavo.Com1.Error.TooLarge");
const QString kNoAnswer = QStringLiteral("org.kavo.Com1.Error.NoAnswer");

// Nested waiting loops running on this thread.
thread_local int t_waitingLoops = 0;

// Tests the exact type, because QVariant would also convert a string to a byte array and let a
// wrongly typed argument through.
bool IsBytes(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<QByteArray>();
}

// Whatever is not a normal reply counts as a failure and gets an error name even when the message
// carries none. A reply without arguments is still ok, with first left invalid.
BusReply ReplyOf(const QDBusMessage& message) {
    BusReply reply;
    if (message.type() != QDBusMessage::ReplyMessage) {
        reply.errorName = message.errorName().isEmpty() ? kNoAnswer : message.errorName();
        return reply;
    }
    reply.ok = true;
    reply.service = message.service();
    const QVariantList args = message.arguments();
    if (!args.isEmpty()) {
        reply.first = args.front();
        if (IsBytes(reply.first)) {
            reply.payload = reply.first.toByteArray();
            if (reply.payload.size() > qsizetype(kMaxMessageBytes)) {
                return BusReply{false, kTooLarge, {}, {}, {}};
            }
        }
    }
    return reply;
}

QDBusMessage EndpointCall(const QString& service, const QString& method,
                          const QByteArray& payload) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface), method);
    call << payload;
    // A call to a name nobody owns then fails instead of making the daemon start a service for it.
    call.setAutoStartService(false);
    return call;
}

QDBusMessage DaemonCall(const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kDaemon, kDaemonPath, kDaemon, method);
    call.setArguments(args);
    return call;
}

}  // namespace

// Lives on the bus connection's thread; everything that touches a message happens here.
class BusLink::Worker final : public QObject {
  public:
    Worker(QDBusConnection bus, QObject* home, Handlers handlers)
        : bus_(std::move(bus)), home_(home), handlers_(std::move(handlers)) {}

    // The bus endpoint of kObjectPath.
    class Endpoint final : public QDBusVirtualObject {
      public:
        explicit Endpoint(Worker& worker) : worker_(worker) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
            return worker_.Incoming(message);
        }

      private:
        Worker& worker_;
    };

    // Called once the worker is on the bus thread.
    void Begin() {
        endpoint_ = new Endpoint(*this);
        endpoint_->setParent(this);
        bus_.registerVirtualObject(QString::fromLatin1(kObjectPath), endpoint_,
                                   QDBusConnection::SingleNode);
        auto* check = new QTimer(this);
        QObject::connect(check, &QTimer::timeout, this, [this] {
            if (!lost_ && !bus_.isConnected()) {
                lost_ = true;
                ToHome([this] {
                    if (handlers_.busLost) {
                        handlers_.busLost();
                    }
                });
            }
        });
        check->start(kConnectionCheckMs);
    }

    bool Incoming(const QDBusMessage& message) {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.interface() != QLatin1String(kInterface)) {
            return false;
        }
        const QVariantList args = message.arguments();
        const bool oneWay = message.member() == QLatin1String("Release");
        // Refused before anything reads it, and released here at once.
        if (args.size() != 1 || !IsBytes(args.front()) ||
            args.front().toByteArray().size() > qsizetype(kMaxMessageBytes)) {
            if (!oneWay) {
                bus_.send(
                    message.createReply(QVariant(WireWriter().Int(RPC_E_INVALID_DATA).Take())));
            }
            return true;
        }
        BusRequest request{message.service(), message.member(), args.front().toByteArray(), 0};
        if (!oneWay) {
            // Counting up before use makes the first token 1, which leaves 0 free to mark a call
            // without reply.
            request.reply = ++nextToken_;
            pending_.emplace(request.reply, message);
        }
        ToHome([this, request = std::move(request)]() mutable {
            if (handlers_.request) {
                handlers_.request(std::move(request));
            }
        });
        return true;
    }

    // A token that is unknown, 0 or already answered is ignored, so a second answer to one call
    // sends nothing.
    void Reply(quint64 token, QByteArray payload) {
        auto it = pending_.find(token);
        if (it == pending_.end()) {
            return;
        }
        // The caller gets an error code in place of an oversized result; sending nothing would
        // leave it waiting until its time-out.
        if (payload.size() > qsizetype(kMaxMessageBytes)) {
            payload = WireWriter().Int(RPC_E_INVALID_DATA).Take();
        }
        bus_.send(it->second.createReply(QVariant(payload)));
        pending_.erase(it);
    }

    // done runs here, on the bus thread.
    void Start(const QDBusMessage& call, int timeoutMs, std::function<void(const BusReply&)> done) {
        QDBusPendingCall pending = bus_.asyncCall(call, timeoutMs);
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [done = std::move(done)](QDBusPendingCallWatcher* w) {
                             const BusReply reply = ReplyOf(w->reply());
                             // Deferred because the watcher is still emitting finished.
                             w->deleteLater();
                             if (done) {
                                 done(reply);
                             }
                         });
    }

    // Tells the peerGone handler when peer is not on the bus (it may have left before a watch
    // began: its unique name never comes back).
    void CheckPeer(const QString& peer) {
        Start(DaemonCall(QStringLiteral("NameHasOwner"), {peer}), 5000,
              [this, peer](const BusReply& reply) {
                  // A failed query proves nothing about the peer, so only a definite no counts as
                  // gone.
                  if (reply.ok && !reply.first.toBool()) {
                      TellPeerGone(peer);
                  }
              });
    }

    QDBusConnection bus_;

  private:
    template <typename F>
    void ToHome(F work) {
        // Queued even when both threads are the same, so a handler never runs inside the bus
        // callback that caused it.
        QMetaObject::invokeMethod(home_, std::move(work), Qt::QueuedConnection);
    }

    void TellPeerGone(const QString& peer) {
        ToHome([this, peer] {
            if (handlers_.peerGone) {
                handlers_.peerGone(peer);
            }
        });
    }

    QObject* home_;
    // Read only by work posted to home_, so the handlers need no lock.
    Handlers handlers_;
    Endpoint* endpoint_ = nullptr;
    // Calls waiting for their answer, by token; Incoming adds them and Reply removes them.
    std::map<quint64, QDBusMessage> pending_;
    quint64 nextToken_ = 0;
    bool lost_ = false;
};

BusLink::BusLink(QDBusConnection bus, QObject* home, Handlers handlers)
    : bus_(bus), self_(bus.baseService()), home_(home) {
    // The connection's interface object lives on the thread that reads the connection.
    QThread* busThread = bus.interface() ? bus.interface()->thread() : home->thread();
    // The watch on departing peers needs the bus thread to set its rules up, so it cannot live
    // there; its signals are small.
    watcher_ = new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration);
    watcher_->moveToThread(home->thread());
    // Copied first because handlers is moved into the worker further down.
    std::function<void(const QString&)> peerGone = handlers.peerGone;
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, home,
                     [peerGone](const QString& name) {
                         if (peerGone) {
                             peerGone(name);
                         }
                     });
    worker_ = new Worker(std::move(bus), home, std::move(handlers));
    worker_->moveToThread(busThread);
    // Waits until Begin has run, so the endpoint's registration has been attempted once the
    // constructor returns. On the bus thread itself a blocking queued call would deadlock, hence
    // the direct one.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->Begin(); },
        busThread == QThread::currentThread() ? Qt::DirectConnection
                                              : Qt::BlockingQueuedConnection);
}

bool BusLink::Connected() const {
    return bus_.isConnected();
}

// Posts the call to the bus thread, then waits for its callback: in a nested loop when serve is
// set, this is the home thread and no waiting loop runs on it yet, otherwise on the condition
// variable.
BusReply BusLink::Await(const QDBusMessage& call, int timeoutMs, bool serve) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable woken;
        bool done = false;
        BusReply reply;
        QEventLoop* loop = nullptr;
    };
    // Shared with the callback, which may run after this wait has given up; a waiter on the stack
    // would be gone by then.
    auto waiter = std::make_shared<Waiter>();
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, call, timeoutMs, waiter] {
            worker->Start(call, timeoutMs, [waiter](const BusReply& reply) {
                std::lock_guard lock(waiter->mutex);
                waiter->reply = reply;
                waiter->done = true;
                if (waiter->loop) {
                    // Queued, because quit has no effect on a loop that has not entered exec yet.
                    // The posted event is handled inside exec, so a reply that comes just before
                    // it still ends the loop.
                    QMetaObject::invokeMethod(waiter->loop, &QEventLoop::quit,
                                              Qt::QueuedConnection);
                }
                waiter->woken.notify_all();
            });
        },
        Qt::QueuedConnection);

    const bool bounded = timeoutMs != kWaitForever;
    // The bus thread normally reports the time-out itself, and the grace lets that report arrive
    // first: a call of 5000 ms gets a deadline of 7000 ms here. The value -1 makes a deadline that
    // never expires.
    QDeadlineTimer deadline(bounded ? qint64(timeoutMs) + kReplyGraceMs : -1);
    const bool nest = serve && QThread::currentThread() == home_->thread() && t_waitingLoops == 0;
    if (nest) {
        QEventLoop loop;
        QTimer limit;
        if (bounded) {
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            limit.start(std::chrono::milliseconds(deadline.remainingTime()));
        }
        ++t_waitingLoops;
        for (;;) {
            {
                // Testing done and publishing loop under one lock means a reply is either seen
                // here or finds the loop to quit. Leaving exec is no proof of a reply, so the test
                // is repeated.
                std::lock_guard lock(waiter->mutex);
                if (waiter->done || deadline.hasExpired()) {
                    // Cleared before loop goes out of scope, so a late callback does not post to a
                    // destroyed object.
                    waiter->loop = nullptr;
                    break;
                }
                waiter->loop = &loop;
            }
            loop.exec(kWaitFlags);
        }
        --t_waitingLoops;
    } else {
        std::unique_lock lock(waiter->mutex);
        if (bounded) {
            waiter->woken.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                   [&] { return waiter->done; });
        } else {
            waiter->woken.wait(lock, [&] { return waiter->done; });
        }
    }
    std::lock_guard lock(waiter->mutex);
    // Tested again under the lock, so a reply that slipped in just after the deadline is still
    // used.
    if (!waiter->done) {
        return BusReply{false, QStringLiteral("org.freedesktop.DBus.Error.NoReply"), {}, {}, {}};
    }
    return waiter->reply;
}

BusReply BusLink::Call(const QString& service, const QString& method, const QByteArray& payload,
                       int timeoutMs) {
    if (payload.size() > qsizetype(kMaxMessageBytes)) {
        return BusReply{false, kTooLarge, {}, {}, {}};
    }
    return Await(EndpointCall(service, method, payload), timeoutMs, true);
}

// Hops twice: to the bus thread to start the call, then home with a copy of the reply. An empty
// done skips the second hop.
void BusLink::CallAsync(const QString& service, const QString& method, const QByteArray& payload,
                        int timeoutMs, std::function<void(const BusReply&)> done) {
    QObject* home = home_;
    const QDBusMessage call = EndpointCall(service, method, payload);
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, home, call, timeoutMs, done = std::move(done)]() mutable {
            worker->Start(call, timeoutMs, [home, done = std::move(done)](const BusReply& reply) {
                if (done) {
                    QMetaObject::invokeMethod(
                        home, [done, reply] { done(reply); }, Qt::QueuedConnection);
                }
            });
        },
        Qt::QueuedConnection);
}

// Posted to the same worker as Reply and CallAsync, so messages issued from one thread go out in
// the order of the calls.
void BusLink::Send(const QString& service, const QString& method, const QByteArray& payload) {
    const QDBusMessage call = EndpointCall(service, method, payload);
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, call] { worker->bus_.send(call); }, Qt::QueuedConnection);
}

void BusLink::Reply(quint64 token, const QByteArray& payload) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, token, payload] { worker->Reply(token, payload); },
        Qt::QueuedConnection);
}

// A failed or timed-out query also gives false, so false does not prove that the name is free.
bool BusLink::NameHasOwner(const QString& name, int timeoutMs) {
    const BusReply reply =
        Await(DaemonCall(QStringLiteral("NameHasOwner"), {name}), timeoutMs, false);
    return reply.ok && reply.first.toBool();
}

// Polls the daemon with a 20 ms pause between queries. The query comes before the deadline test,
// so even a time-out of 0 asks once.
bool BusLink::WaitForName(const QString& name, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int left = int(std::max<qint64>(deadline.remainingTime(), 0));
        // The extra 100 ms gives the last query time to be answered: with 30 ms left it may take
        // 130 ms, while with 8000 ms left the cap of 5000 applies.
        if (NameHasOwner(name, std::min(left + 100, 5000))) {
            return true;
        }
        if (deadline.hasExpired() || !Connected()) {
            return false;
        }
        // A short pause that keeps serving as a call's wait does.
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        if (QThread::currentThread() == home_->thread() && t_waitingLoops == 0) {
            // Counted like a call's loop, so a call made by something served during the pause
            // blocks instead of nesting another loop.
            ++t_waitingLoops;
            pause.exec(kWaitFlags);
            --t_waitingLoops;
        } else {
            QThread::msleep(20);
        }
    }
}

// The flag is passed as uint because the daemon's method takes an unsigned number and refuses
// another type. A failed call gives -1; an answer other than 1 or 4 gives 0.
int BusLink::RequestName(const QString& name, int timeoutMs) {
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; answers 1 (primary owner) or 4 (already owner) mean ours.
    const BusReply reply = Await(
        DaemonCall(QStringLiteral("RequestName"), {name, QVariant(uint(4))}), timeoutMs, false);
    if (!reply.ok) {
        return -1;
    }
    const uint answer = reply.first.toUInt();
    return answer == 1 || answer == 4 ? 1 : 0;
}

void BusLink::ReleaseName(const QString& name) {
    const QDBusMessage call = DaemonCall(QStringLiteral("ReleaseName"), {name});
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, call] { worker->bus_.send(call); }, Qt::QueuedConnection);
}

void BusLink::WatchPeer(const QString& peer) {
    const auto watch = [this, peer] {
        // The watch is requested before the query, so that a departure between the two is not
        // missed. Such a departure can be reported by both, so the handler has to bear a repeat.
        watcher_->addWatchedService(peer);
        QMetaObject::invokeMethod(
            worker_, [worker = worker_, peer] { worker->CheckPeer(peer); }, Qt::QueuedConnection);
    };
    if (QThread::currentThread() == home_->thread()) {
        watch();
    } else {
        QMetaObject::invokeMethod(home_, watch, Qt::QueuedConnection);
    }
}

// A query that WatchPeer already started is not cancelled, so peerGone may still be called for
// peer afterwards.
void BusLink::UnwatchPeer(const QString& peer) {
    const auto unwatch = [this, peer] { watcher_->removeWatchedService(peer); };
    if (QThread::currentThread() == home_->thread()) {
        unwatch();
    } else {
        QMetaObject::invokeMethod(home_, unwatch, Qt::QueuedConnection);
    }
}

}  // namespace kavo::combus
