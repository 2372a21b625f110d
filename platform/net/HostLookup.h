#pragma once

#include <QObject>
#include <string>

#include "platform/net/NetTypes.h"

namespace kavo::net {

// Asynchronous name lookup of one host name to one IPv4 address. The result arrives as the
// `finished` signal on the thread that owns this object, from its event loop. At most one lookup
// is pending: Start cancels the previous one. Destroying the object cancels its lookup, also from
// inside a `finished` slot.
class HostLookup : public QObject {
    Q_OBJECT
  public:
    explicit HostLookup(QObject* parent = nullptr);
    ~HostLookup() override;

    // Starts resolving `name` (ASCII bytes). A dotted IPv4 literal finishes at once: `finished`
    // is emitted before Start returns. Any other name finishes later from the event loop, with
    // HostNotFound, NoAddress or LookupFailed on failure (an empty name is HostNotFound).
    void Start(const std::string& name);

    // Cancels the pending lookup; its `finished` is never emitted. No-op when none is pending.
    void Cancel();

    bool IsPending() const { return pendingId_ >= 0; }

  Q_SIGNALS:
    // `address` is meaningful only when `error` is None.
    void finished(kavo::net::Ipv4Address address, kavo::net::NetError error);

  private:
    int pendingId_ = -1;       // QHostInfo lookup id, -1 when none is pending
    unsigned generation_ = 0;  // results of cancelled lookups carry an older generation
};

}  // namespace kavo::net
