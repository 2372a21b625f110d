#pragma once

// The process's link to the session bus. Every message to and from the bus is made, sent, read
// and released on the bus connection's own thread (the one Qt reads the socket on): a message
// released elsewhere can make the bus library switch its socket watch from a foreign thread,
// after which the connection never reads again. The rest of the transport sees only byte arrays
// and names. Internal to platform/combus.
//
// Waiting for a reply: on the thread that runs the application's event loop, the first wait runs
// a nested event loop that keeps serving incoming calls, events and timers (user input is held
// back); a wait inside that one, and every wait on other threads, blocks until the reply or the
// time-out without serving anything. So waits never nest more than one loop deep.

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <functional>

class QDBusServiceWatcher;
class QObject;
class QThread;

namespace kavo::combus {

// Where every process's transport answers: path, interface, and one member per operation.
inline constexpr char kInterface[] = "org.kavo.Com1";
inline constexpr char kObjectPath[] = "/org/kavo/Com";

// What came back for one call.
struct BusReply {
    bool ok = false;     // a reply (not an error, not a time-out)
    QString errorName;   // the bus error's name when not ok
    QVariant first;      // the reply's first argument
    QByteArray payload;  // the same when it is a byte array
    QString service;     // the unique name that answered
};

// An incoming call on the transport's path and interface. reply is 0 for calls whose sender
// expects no reply; otherwise the token to answer with Reply().
struct BusRequest {
    QString caller;
    QString member;
    QByteArray payload;
    quint64 reply = 0;
};

class BusLink {
  public:
    struct Handlers {
        // Each incoming call, on the home thread, in arrival order.
        std::function<void(BusRequest)> request;
        // A unique name the link watches has left the bus (home thread).
        std::function<void(const QString&)> peerGone;
        // The bus connection was lost (home thread, once).
        std::function<void()> busLost;
    };

    // home: an object of the thread that runs the event loop; handlers run there.
    BusLink(QDBusConnection bus, QObject* home, Handlers handlers);
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    const QString& Self() const { return self_; }
    bool Connected() const;

    // One call to service's transport endpoint with payload as its argument, waited for at most
    // timeoutMs (0x7FFFFFFF: without limit; see the note on waiting above).
    BusReply Call(const QString& service, const QString& method, const QByteArray& payload,
                  int timeoutMs);
    // The same call without waiting: done (may be empty) runs on the home thread with the reply.
    void CallAsync(const QString& service, const QString& method, const QByteArray& payload,
                   int timeoutMs, std::function<void(const BusReply&)> done);
    // A call whose reply nobody waits for.
    void Send(const QString& service, const QString& method, const QByteArray& payload);
    // Answers an incoming call.
    void Reply(quint64 token, const QByteArray& payload);

    // Bus daemon requests; they block without serving anything.
    bool NameHasOwner(const QString& name, int timeoutMs = 5000);
    // Waits (as a call does) at most timeoutMs for a process to own name.
    bool WaitForName(const QString& name, int timeoutMs);
    // Claims a well-known name without queueing: 1 owned, 0 taken by another process, -1 no bus.
    int RequestName(const QString& name, int timeoutMs = 5000);
    // Gives a name up without waiting for the daemon's answer.
    void ReleaseName(const QString& name);

    // Tells the peerGone handler when peer leaves the bus (also when it left already).
    void WatchPeer(const QString& peer);
    void UnwatchPeer(const QString& peer);

  private:
    class Worker;
    // serve: whether a wait on the home thread may run the waiting loop (requests to the bus
    // daemon, which always answers at once, never do: they serve nothing meanwhile).
    BusReply Await(const QDBusMessage& call, int timeoutMs, bool serve);

    QDBusConnection bus_;
    QString self_;
    QObject* home_;
    QDBusServiceWatcher* watcher_ = nullptr;
    Worker* worker_;
};

}  // namespace kavo::combus
