#pragma once

// Events on their way to sinks of other processes: one ordered, bounded queue per sink. An event
// is an Invoke whose answer nobody waits for; at most EventLimits::onTheBus of a sink's events
// are on the bus at once, the rest wait here in order. A sink whose queue overflows, that leaves
// an event unanswered longer than EventLimits::silenceMs, or that the bus cannot reach, is
// dropped: the transport ends its connections, as it does for a peer that left. Runs on the
// transport's home thread. Internal to platform/combus.

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "platform/com/Dispatch.h"
#include "platform/combus/ComBus.h"

namespace kavo::combus {

class BusLink;
struct BusReply;

class EventQueues {
  public:
    using SinkKey = std::pair<QString, quint64>;  // the sink's owner and its id there
    struct Event {
        com::DISPID dispid = 0;
        com::LCID lcid = 0;
        com::DispParams params;
    };
    // The Invoke request of an event for the sink; empty when it cannot be carried.
    using Encode = std::function<QByteArray(const SinkKey& sink, const Event& event)>;
    using Drop = std::function<void(const SinkKey& sink)>;

    EventQueues(BusLink& link, Encode encode, Drop drop);

    void SetLimits(const EventLimits& limits) { limits_ = limits; }
    // Queues the event; holder keeps the sink's proxy alive while its events wait. False when
    // the queue was full (the sink is dropped then).
    bool Post(const SinkKey& sink, com::ComPtr<com::IUnknown> holder, Event event);
    // Forgets the queues of a peer that left.
    void ForgetPeer(const QString& peer);
    // Forgets the events still waiting for a sink that was disconnected (those already on the
    // bus reach it before the answer to its disconnection does).
    void ForgetSink(const SinkKey& sink);
    // Events queued or on the bus, over all sinks.
    std::size_t Pending() const;

  private:
    struct Queue {
        com::ComPtr<com::IUnknown> holder;
        std::deque<Event> waiting;
        std::size_t onTheBus = 0;
        quint64 serial = 0;
    };
    void Pump(const SinkKey& sink);
    void Answered(const SinkKey& sink, quint64 serial, const BusReply& reply);
    void DropSink(const SinkKey& sink);

    BusLink& link_;
    Encode encode_;
    Drop drop_;
    EventLimits limits_;
    std::map<SinkKey, Queue> queues_;
    quint64 nextSerial_ = 1;
};

}  // namespace kavo::combus
