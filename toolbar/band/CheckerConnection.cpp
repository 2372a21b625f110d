/*
 * Connects the toolbar to the update checker and passes the checker's events on as posted window
 * messages. Connect prepares activation, creates the checker, finds its event connection point and
 * advises a sink, in that order, since each step needs the one before. From then on Invoke turns
 * incoming events into messages until the destructor detaches the sink and ends the subscription.
 */
#include "toolbar/band/CheckerConnection.h"

#include <mutex>

#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {
namespace {

// Takes the index in declared order and counts back from the end: of two arguments, index 0 reads
// args[1] and index 1 reads args[0]. A missing argument reads as 0, and one passed by reference is
// followed to its value.
std::int32_t IntArg(const com::DispParams& params, std::size_t index) {
    if (index >= params.args.size()) {
        return 0;
    }
    // DispParams keep the arguments in reverse order.
    const com::Variant& arg = params.args[params.args.size() - 1 - index];
    const com::Variant* value = arg.IsByRef() ? arg.RefValue() : &arg;
    return value->IntValue();
}

}  // namespace

// The typed proxies and the local-server activator, once per process: Oskel runs in a process
// of its own and is reached through the bus.
void PrepareCheckerActivation() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterOskelProxies();
        // A host that starts servers its own way keeps its activator.
        if (com::LocalServerActivator host = com::SetLocalServerActivator(nullptr)) {
            // Setting a null activator is how the present one is read, so the host's must be put
            // back at once.
            com::SetLocalServerActivator(std::move(host));  // the empty one it answers goes
        } else {
            combus::InstallLocalServerActivator({});
        }
    });
}

com::HRESULT CCheckerEventSink::Invoke(com::DISPID id, com::LCID, std::uint16_t,
                                       const com::DispParams& params, com::Variant*,
                                       com::ExcepInfo*, std::uint32_t*) {
    // After Detach, events are still answered with success but nothing is posted.
    if (toolbar_ == nullptr) {
        return com::S_OK;
    }
    switch (id) {
        case dispid::UpdateCheckerEvents::OnKavoEvent:
            toolbar_->PostMessage(KM_KAVOEVENT, static_cast<std::uintptr_t>(IntArg(params, 0)),
                                  IntArg(params, 1));
            break;
        case dispid::UpdateCheckerEvents::OnUpUpdate2:
            toolbar_->PostMessage(KM_UPDATESTATUS, static_cast<std::uintptr_t>(IntArg(params, 0)),
                                  0);
            break;
        default:
            // OnHpUpdate: the level follows as OnUpUpdate2.
            break;
    }
    return com::S_OK;
}

std::unique_ptr<CheckerConnection> CheckerConnection::Connect(CKavoToolBar* toolbar) {
    PrepareCheckerActivation();
    // Owns the parts from the start, so each early return releases what was obtained so far.
    std::unique_ptr<CheckerConnection> connection(new CheckerConnection);
    com::ComPtr<com::IConnectionPointContainer> container;
    if (com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_ALL, &connection->checker_) !=
            com::S_OK ||
        connection->checker_->QueryInterface(com::IConnectionPointContainer::iid,
                                             container.ReleaseAndGetVoidAddress()) != com::S_OK ||
        container->FindConnectionPoint(_IUpdateCheckerEvents::iid,
                                       connection->point_.GetAddressOf()) != com::S_OK) {
        return nullptr;
    }
    com::ComPtr<CCheckerEventSink> sink = com::MakeComObject<CCheckerEventSink>(toolbar);
    if (connection->point_->Advise(static_cast<_IUpdateCheckerEvents*>(sink.Get()),
                                   &sink->cookie) != com::S_OK) {
        // The sink may outlive this call if something else still holds it, so it must forget the
        // toolbar.
        sink->Detach();
        connection->point_ = nullptr;
        return nullptr;
    }
    // Stored only after a successful Advise; the destructor takes a set sink_ to mean that there
    // is a subscription to end.
    connection->sink_ = sink;
    return connection;
}

CheckerConnection::~CheckerConnection() {
    if (sink_) {
        // Detaching comes first, so an event arriving during Unadvise, or after it has failed,
        // cannot reach the toolbar.
        sink_->Detach();
        if (point_) {
            IgnoreFailure(point_->Unadvise(sink_->cookie), "the sink is detached already");
        }
    }
}

}  // namespace kavo::tovel
