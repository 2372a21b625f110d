/*
 * Turns one host name into one IPv4 address with QHostInfo and hands the outcome to the finished
 * signal. Start ends whatever was pending, then either answers a literal on the spot or asks Qt
 * and returns. pendingId_ tells whether a lookup runs, and generation_ lets a late callback see
 * that it is outdated.
 */
#include "platform/net/HostLookup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

namespace kavo::net {

HostLookup::HostLookup(QObject* parent) : QObject(parent) {}

HostLookup::~HostLookup() {
    Cancel();
}

void HostLookup::Start(const std::string& name) {
    Cancel();
    if (const auto literal = Ipv4Address::Parse(name)) {
        Q_EMIT finished(*literal, NetError::None);
        return;
    }
    // From 0, the Cancel above makes generation_ 1 and this line stores 2; a later Cancel makes it
    // 3, so the callback holding 2 returns silently.
    const unsigned generation = ++generation_;
    // `this` as the context: a result that arrives after destruction is dropped by Qt, and the
    // generation drops results of lookups cancelled in the meantime.
    pendingId_ = QHostInfo::lookupHost(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), this,
        [this, generation](const QHostInfo& info) {
            if (generation != generation_) {
                return;
            }
            // Cleared before the signal, so a slot sees no pending lookup and may call Start
            // again.
            pendingId_ = -1;
            Ipv4Address address;
            NetError error = NetError::None;
            switch (info.error()) {
                case QHostInfo::NoError: {
                    // A name with IPv6 addresses alone keeps NoAddress; the first IPv4 candidate
                    // replaces it.
                    error = NetError::NoAddress;
                    for (const QHostAddress& candidate : info.addresses()) {
                        bool isIpv4 = false;
                        const quint32 value = candidate.toIPv4Address(&isIpv4);
                        if (isIpv4) {
                            address.value = value;
                            error = NetError::None;
                            break;
                        }
                    }
                    break;
                }
                case QHostInfo::HostNotFound:
                    error = NetError::HostNotFound;
                    break;
                case QHostInfo::UnknownError:
                    error = NetError::LookupFailed;
                    break;
            }
            // Comes last because a slot may delete this object.
            Q_EMIT finished(address, error);
        });
}

void HostLookup::Cancel() {
    if (pendingId_ >= 0) {
        QHostInfo::abortHostLookup(pendingId_);
        pendingId_ = -1;
    }
    ++generation_;
}

}  // namespace kavo::net
