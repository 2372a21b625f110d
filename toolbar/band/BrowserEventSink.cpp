/*
 * Connects a toolbar to its browser's event source and turns each raw dispatch call into a typed
 * call on the handler table. Connect creates and advises the sink, Invoke unpacks the arguments by
 * position, and Disconnect ends the connection, either on request or after the quit event. A null
 * handler pointer marks a disconnected sink, which still answers calls but ignores them.
 */
#include "toolbar/band/BrowserEventSink.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::tovel {
namespace {

using Events = browser::DWebBrowserEvents2;

// Argument `index` in call order (DispParams keep them reversed), by-reference values followed.
com::Variant* Arg(const com::DispParams& params, std::size_t index) {
    // With the seven arguments of BeforeNavigate2, index 0 is args[6] and index 6, the cancel
    // flag, is args[0]. An index past the end gives null.
    if (index >= params.args.size()) {
        return nullptr;
    }
    // The const is cast away so that handlers can write results such as the cancel flag back to
    // the browser.
    auto* arg = const_cast<com::Variant*>(&params.args[params.args.size() - 1 - index]);
    return arg->IsByRef() ? arg->RefValue() : arg;
}

// A missing argument reads as an empty string.
std::u16string Text(const com::DispParams& params, std::size_t index) {
    const com::Variant* arg = Arg(params, index);
    return arg != nullptr ? arg->BstrValue().Value() : std::u16string();
}

com::IDispatch* Frame(const com::DispParams& params) {
    const com::Variant* arg = Arg(params, 0);
    return arg != nullptr ? arg->DispatchValue() : nullptr;
}

}  // namespace

com::ComPtr<CBrowserEventSink> CBrowserEventSink::Connect(browser::IWebBrowser2* browser,
                                                          BrowserEventHandlers* handlers) {
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    if (browser == nullptr ||
        browser->QueryInterface(com::IConnectionPointContainer::iid,
                                container.ReleaseAndGetVoidAddress()) != com::S_OK ||
        container->FindConnectionPoint(Events::iid, point.GetAddressOf()) != com::S_OK) {
        return nullptr;
    }
    com::ComPtr<CBrowserEventSink> sink = com::MakeComObject<CBrowserEventSink>(handlers);
    // Advise writes the cookie straight into the sink. On failure the local pointer lets go of the
    // sink, and the connection point is stored only after success.
    if (point->Advise(static_cast<com::IDispatch*>(sink.Get()), &sink->cookie_) != com::S_OK) {
        return nullptr;
    }
    sink->point_ = point;
    return sink;
}

// All members are cleared before Unadvise, so an event arriving during that call finds no handlers
// and a nested or second Disconnect has nothing left to undo. The local pointer keeps the
// connection point alive for the call.
void CBrowserEventSink::Disconnect() {
    handlers_ = nullptr;
    const std::uint32_t cookie = cookie_;
    com::ComPtr<com::IConnectionPoint> point = std::move(point_);
    cookie_ = 0;
    if (point && cookie != 0) {
        IgnoreFailure(point->Unadvise(cookie), "the toolbar stops listening either way");
    }
}

com::HRESULT CBrowserEventSink::Invoke(com::DISPID id, com::LCID, std::uint16_t,
                                       const com::DispParams& params, com::Variant*,
                                       com::ExcepInfo*, std::uint32_t*) {
    // Disconnecting inside a handler may drop the browser's reference to this sink.
    const com::ComPtr<CBrowserEventSink> self(this);
    BrowserEventHandlers* h = handlers_;
    if (h == nullptr) {
        return com::S_OK;
    }
    switch (id) {
        case Events::kDocumentComplete:
            h->OnDocumentComplete(Frame(params), Text(params, 1));
            break;
        case Events::kNavigateComplete2:
            h->OnNavigateComplete(Frame(params), Text(params, 1));
            break;
        case Events::kBeforeNavigate2: {
            // The handler takes the post data by reference, so a missing argument needs an empty
            // value that outlives this expression. Argument 2, the navigation flags, is not passed
            // on.
            static const com::Variant kNone;
            const com::Variant* post = Arg(params, 4);
            h->OnBeforeNavigate(Frame(params), Text(params, 1), Text(params, 3),
                                post != nullptr ? *post : kNone, Text(params, 5), Arg(params, 6));
            break;
        }
        case Events::kDownloadBegin:
            h->OnDownloadBegin();
            break;
        case Events::kDownloadComplete:
            h->OnDownloadComplete();
            break;
        case Events::kNewWindow2:
            h->OnNewWindow(Arg(params, 0), Arg(params, 1));
            break;
        case Events::kOnQuit:
            // The handlers hear of the quit while the sink is still connected; only then is the
            // connection dropped.
            h->OnQuit();
            Disconnect();
            break;
        default:
            break;
    }
    return com::S_OK;
}

// The event interface is a pure dispatch interface, so its identifier is answered with the
// IDispatch pointer, whose Invoke receives the events.
void* CBrowserEventSink::QueryExtraInterface(const com::GUID& iid) {
    return iid == Events::iid ? static_cast<com::IDispatch*>(this) : nullptr;
}

}  // namespace kavo::tovel
