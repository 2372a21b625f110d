/*
 * Connects an event sink to the documents of browser frames and keeps one shared record per
 * attempt, in order of attachment. A record with a non-zero cookie is connected and holds its
 * document; the others hold just the frame. DetachAll empties the queue, so ClearUnloadHandlers
 * has to run before it to find any document.
 */
#include "toolbar/pagetools/DocumentConnections.h"

#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::pagetools {

namespace {

using com::ComPtr;

// Null for a null object or an unsupported interface, which lets the helpers below chain queries
// and test the result once.
template <typename I>
ComPtr<I> Query(com::IUnknown* object) {
    ComPtr<I> out;
    if (object == nullptr ||
        object->QueryInterface(I::iid, out.ReleaseAndGetVoidAddress()) != com::S_OK) {
        return nullptr;
    }
    return out;
}

// Frame -> IWebBrowser2 -> Document -> IHTMLDocument2.
ComPtr<browser::IHTMLDocument2> DocumentOf(com::IDispatch* frame) {
    const ComPtr<browser::IWebBrowser2> browser = Query<browser::IWebBrowser2>(frame);
    ComPtr<com::IDispatch> document;
    if (!browser || browser->get_Document(document.GetAddressOf()) != com::S_OK || !document) {
        return nullptr;
    }
    return Query<browser::IHTMLDocument2>(document.Get());
}

ComPtr<com::IConnectionPoint> EventPointOf(com::IUnknown* document) {
    const ComPtr<com::IConnectionPointContainer> container =
        Query<com::IConnectionPointContainer>(document);
    ComPtr<com::IConnectionPoint> point;
    if (!container || container->FindConnectionPoint(browser::HTMLDocumentEvents2::iid,
                                                     point.GetAddressOf()) != com::S_OK) {
        return nullptr;
    }
    return point;
}

// Cookie 0 marks a record without a connection, so detaching the same record twice does nothing
// the second time.
void Detach(CConnInfo& record) {
    if (record.cookie == 0) {
        return;
    }
    if (const ComPtr<com::IConnectionPoint> point = EventPointOf(record.document.Get())) {
        // The cookie is valid just for the document that issued it, which is why the point comes
        // from the stored document and not from the frame.
        IgnoreFailure(point->Unadvise(record.cookie), "the record forgets the document either way");
    }
    record.cookie = 0;
    record.document = nullptr;
}

}  // namespace

// Ends the connections still open, so documents that outlive this object no longer call the sinks
// through them.
DocumentConnections::~DocumentConnections() {
    DetachAll();
}

// Answers a record even when nothing could be connected, for instance with a null sink or a frame
// without a document; its cookie then stays 0.
std::shared_ptr<CConnInfo> DocumentConnections::Attach(com::IDispatch* frame,
                                                       com::IDispatch* sink) {
    auto record = std::make_shared<CConnInfo>();
    record->frame = ComPtr<com::IDispatch>(frame);
    records_.push_back(record);
    const ComPtr<browser::IHTMLDocument2> document = DocumentOf(frame);
    if (sink != nullptr && document) {
        if (const ComPtr<com::IConnectionPoint> point = EventPointOf(document.Get())) {
            std::uint32_t cookie = 0;
            if (point->Advise(sink, &cookie) == com::S_OK) {
                // Cookie and document are set together and only after Advise succeeded, as Detach
                // relies on both.
                record->cookie = cookie;
                record->document = ComPtr<com::IUnknown>(document.Get());
            }
        }
    }
    return record;
}

void DocumentConnections::DetachAll() {
    // Tests the queue afresh on each turn, so records added or removed during a detach are
    // handled. The shared pointer keeps the record alive after the pop.
    while (!records_.empty()) {
        // Detaching may reach the page, whose handlers may come back here: the record is off the
        // queue first.
        const std::shared_ptr<CConnInfo> record = records_.front();
        records_.pop_front();
        Detach(*record);
    }
}

void DocumentConnections::ClearUnloadHandlers() {
    // A copy, because the calls into the page may lead to Attach or DetachAll, and changing the
    // queue would invalidate the loop's iterators.
    const std::deque<std::shared_ptr<CConnInfo>> records = records_;
    for (const std::shared_ptr<CConnInfo>& record : records) {
        // A connected record uses the document it was attached to, even if the frame has since
        // loaded another. An unconnected one takes whatever the frame shows now.
        const ComPtr<browser::IHTMLDocument2> document =
            record->document ? Query<browser::IHTMLDocument2>(record->document.Get())
                             : DocumentOf(record->frame.Get());
        ComPtr<browser::IHTMLWindow2> window;
        if (document && document->get_parentWindow(window.GetAddressOf()) == com::S_OK && window) {
            IgnoreFailure(window->put_onunload(com::Variant::Null()),
                          "the handler goes with the page");
        }
    }
}

}  // namespace kavo::pagetools
