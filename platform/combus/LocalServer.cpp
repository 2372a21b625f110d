/*
 * Claims session bus names for class objects of this process and passes whatever concerns clients
 * on to the process's Transport. The state kept here is small: the transport pointer and the list
 * of claimed classes. Without a transport, publishing a class fails with CO_E_NO_SESSION_BUS,
 * handlers are discarded and the client list is empty.
 */
#include "platform/combus/LocalServer.h"

#include <algorithm>

#include "platform/combus/Transport.h"

namespace kavo::combus {

struct LocalServer::State {
    Transport* transport = nullptr;
    std::vector<com::GUID> published;
};

LocalServer::LocalServer() : state_(std::make_unique<State>()) {
    state_->transport = Transport::Get();
    // A client that does not answer must not hold the server up for long.
    if (state_->transport) {
        state_->transport->SetCallTimeout(kServerCallTimeoutMs);
    }
}

LocalServer::~LocalServer() {
    RevokeAll();
    DisconnectClients();
    if (state_->transport) {
        // The transport is not owned here, so handlers left in place could be called after the
        // objects they refer to are gone.
        state_->transport->SetPeerGoneHandler({});
        state_->transport->SetReferencesChangedHandler({});
        state_->transport->SetBusLostHandler({});
    }
}

com::HRESULT LocalServer::Publish(const com::GUID& clsid) {
    Transport* transport = state_->transport;
    if (!transport) {
        return CO_E_NO_SESSION_BUS;
    }
    // Publishing a class again succeeds without a second claim, so the list holds each class once.
    if (std::find(state_->published.begin(), state_->published.end(), clsid) !=
        state_->published.end()) {
        return com::S_OK;
    }
    // Requests may come as soon as the name is ours.
    transport->SetPublished(clsid, true);
    const int claimed = transport->Link().RequestName(QString::fromStdString(ClassBusName(clsid)));
    // 1 means the name is ours and 0 that another process has it; other values are reported as a
    // missing bus. The published mark set above is taken back first, so a failed claim leaves no
    // trace.
    if (claimed != 1) {
        transport->SetPublished(clsid, false);
        return claimed == 0 ? CO_E_BUS_NAME_TAKEN : CO_E_NO_SESSION_BUS;
    }
    state_->published.push_back(clsid);
    return com::S_OK;
}

com::HRESULT LocalServer::PublishRegisteredClasses() {
    // Entries registered for other contexts are passed over. Two registrations of one class do no
    // harm, since the second Publish answers S_OK.
    for (const com::RegisteredClassObject& entry : com::RegisteredClassObjects()) {
        if ((entry.clsctx & com::CLSCTX_LOCAL_SERVER) == 0) {
            continue;
        }
        if (const com::HRESULT hr = Publish(entry.clsid); com::FAILED(hr)) {
            return hr;
        }
    }
    return com::S_OK;
}

void LocalServer::Revoke(const com::GUID& clsid) {
    auto it = std::find(state_->published.begin(), state_->published.end(), clsid);
    if (it == state_->published.end() || !state_->transport) {
        return;
    }
    state_->published.erase(it);
    state_->transport->SetPublished(clsid, false);
    // Not waited for: the end of a server never hangs on the bus.
    state_->transport->Link().ReleaseName(QString::fromStdString(ClassBusName(clsid)));
}

void LocalServer::RevokeAll() {
    while (!state_->published.empty()) {
        Revoke(state_->published.front());
    }
}

std::vector<com::GUID> LocalServer::PublishedClasses() const {
    return state_->published;
}

void LocalServer::DisconnectClients() {
    if (state_->transport) {
        state_->transport->DisconnectAll();
    }
}

void LocalServer::SetClientGoneHandler(std::function<void(const std::string& client)> handler) {
    if (state_->transport) {
        state_->transport->SetPeerGoneHandler(std::move(handler));
    }
}

std::vector<std::string> LocalServer::Clients() const {
    return state_->transport ? state_->transport->Peers() : std::vector<std::string>{};
}

void LocalServer::SetReferencesChangedHandler(std::function<void()> handler) {
    if (state_->transport) {
        state_->transport->SetReferencesChangedHandler(std::move(handler));
    }
}

}  // namespace kavo::combus

namespace kavo::combus {

void LocalServer::SetBusLostHandler(std::function<void()> handler) {
    if (state_->transport) {
        state_->transport->SetBusLostHandler(std::move(handler));
    }
}

}  // namespace kavo::combus
