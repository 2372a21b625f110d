#pragma once

// The document connections of one toolbar: a CConnInfo record per loaded document (top-level page
// or frame) with a DocEventSink attached, in the order the documents completed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace kavo::pagetools {

// One document's connection: its frame (a top-level browser or a frame's browser object), the
// document the sink was connected to and the cookie of that connection, 0 when not connected.
// The document is held so that its events reach the sink while the record lives, and so that the
// sink is disconnected from that document even when the frame shows another one by then.
struct CConnInfo {
    com::ComPtr<com::IDispatch> frame;
    com::ComPtr<com::IUnknown> document;
    std::uint32_t cookie = 0;
};

class DocumentConnections {
  public:
    DocumentConnections() = default;
    ~DocumentConnections();
    DocumentConnections(const DocumentConnections&) = delete;
    DocumentConnections& operator=(const DocumentConnections&) = delete;

    // Makes a record for `frame`, appends it and connects `sink` to the frame's document; a
    // document that cannot be reached leaves the record without a connection.
    std::shared_ptr<CConnInfo> Attach(com::IDispatch* frame, com::IDispatch* sink);
    // Disconnects and removes every record, front to back.
    void DetachAll();
    // Gives the window of every record's document a null onunload handler.
    void ClearUnloadHandlers();

    std::size_t Size() const { return records_.size(); }
    const std::deque<std::shared_ptr<CConnInfo>>& Records() const { return records_; }

  private:
    std::deque<std::shared_ptr<CConnInfo>> records_;
};

}  // namespace kavo::pagetools
