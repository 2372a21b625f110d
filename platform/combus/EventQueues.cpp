#include "platform/combus/EventQueues.h"

#include "platform/combus/BusLink.h"

namespace kavo::combus {

EventQueues::EventQueues(BusLink& link, Encode encode, Drop drop)
    : link_(link), encode_(std::move(encode)), drop_(std::move(drop)) {}

bool EventQueues::Post(const SinkKey& sink, com::ComPtr<com::IUnknown> holder, Event event) {
    auto [it, made] = queues_.try_emplace(sink);
    Queue& queue = it->second;
    if (made) {
        queue.holder = std::move(holder);
        queue.serial = nextSerial_++;
    }
    if (queue.waiting.size() >= limits_.maxQueued) {
        DropSink(sink);
        return false;
    }
    queue.waiting.push_back(std::move(event));
    Pump(sink);
    return true;
}

void EventQueues::Pump(const SinkKey& sink) {
    auto it = queues_.find(sink);
    if (it == queues_.end()) {
        return;
    }
    Queue& queue = it->second;
    while (queue.onTheBus < limits_.onTheBus && !queue.waiting.empty()) {
        const Event event = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        const QByteArray request = encode_(sink, event);
        if (request.isEmpty()) {
            continue;  // a value the bus cannot carry: the event is left out, as Invoke fails
        }
        ++queue.onTheBus;
        link_.CallAsync(sink.first, QStringLiteral("Invoke"), request, limits_.silenceMs,
                        [this, sink, serial = queue.serial](const BusReply& reply) {
                            Answered(sink, serial, reply);
                        });
    }
    if (queue.onTheBus == 0 && queue.waiting.empty()) {
        queues_.erase(it);
    }
}

void EventQueues::Answered(const SinkKey& sink, quint64 serial, const BusReply& reply) {
    auto it = queues_.find(sink);
    if (it == queues_.end() || it->second.serial != serial) {
        return;  // the queue was dropped or forgotten meanwhile
    }
    --it->second.onTheBus;
    // No answer in time, no way through the bus: the sink is dropped. What the sink's Invoke
    // itself answered is ignored, as for any event.
    if (!reply.ok) {
        DropSink(sink);
        return;
    }
    Pump(sink);
}

void EventQueues::DropSink(const SinkKey& sink) {
    auto it = queues_.find(sink);
    if (it != queues_.end()) {
        // Released after the table entry is gone: the proxy's end may reach back here.
        Queue dropped = std::move(it->second);
        queues_.erase(it);
    }
    if (drop_) {
        drop_(sink);
    }
}

void EventQueues::ForgetPeer(const QString& peer) {
    for (auto it = queues_.begin(); it != queues_.end();) {
        it = it->first.first == peer ? queues_.erase(it) : std::next(it);
    }
}

void EventQueues::ForgetSink(const SinkKey& sink) {
    queues_.erase(sink);
}

std::size_t EventQueues::Pending() const {
    std::size_t pending = 0;
    for (const auto& [sink, queue] : queues_) {
        pending += queue.waiting.size() + queue.onTheBus;
    }
    return pending;
}

}  // namespace kavo::combus
