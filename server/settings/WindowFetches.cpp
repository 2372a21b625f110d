/*
 * Runs the settings window's fetches and turns their callbacks into item statuses. Start registers
 * a record and begins its connection; the connection answers with the record's id, and the
 * callback looks the record up, updates the item, removes the record and then tells the window.
 * Cancelling takes the same way out through Remove. A removed connection is not destroyed at once
 * but parked in retired_, because it may be the very object whose callback is running; a queued
 * DisposeRetired frees it once no callback is on the stack.
 */
#include "server/settings/WindowFetches.h"

#include <algorithm>

#include "server/engine/AddressCache.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"

namespace kavo::settings {

using engine::FetchOutcome;
using engine::ItemStatus;

// Marks one FetchOwner callback as running for as long as the object lives, so it has to be the
// first local of each callback. Callbacks can nest when a handler runs an event loop, hence a
// depth and not a flag.
class CallbackScope {
  public:
    explicit CallbackScope(WindowFetches& fetches) : fetches_(fetches) {
        ++fetches_.callbackDepth_;
    }
    ~CallbackScope() {
        // Only the outermost callback queues the disposal, and only if none is pending. This
        // catches connections that a DisposeRetired call had to leave alone while callbacks were
        // still running.
        if (--fetches_.callbackDepth_ == 0 && !fetches_.retired_.empty() &&
            !fetches_.disposalQueued_) {
            fetches_.disposalQueued_ = true;
            QMetaObject::invokeMethod(&fetches_, &WindowFetches::DisposeRetired,
                                      Qt::QueuedConnection);
        }
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

  private:
    WindowFetches& fetches_;
};

WindowFetches::WindowFetches(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

WindowFetches::~WindowFetches() {
    // Only the connections are closed: neither Finish nor Changed runs, so the window's handlers
    // are not called during destruction.
    for (const auto& record : records_) {
        record->connection->Close();
    }
}

void WindowFetches::Start(const engine::TargetItemRef& item, Kind kind,
                          std::optional<std::filesystem::path> viewerFile) {
    if (!item) {
        return;
    }
    auto record = std::make_unique<Record>();
    record->id = nextId_;
    // Counts in unsigned arithmetic because signed overflow is undefined: after 2147483647 comes
    // -2147483648. An id is only compared for equality, so negative ones work too.
    nextId_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(nextId_) + 1);
    record->savedStatus = item->status;
    // Kept for Finish, which explains the outcome by comparing this state with the item's state at
    // the end.
    record->before = item->checkState;
    record->item = item;
    record->viewer = viewerFile.has_value();
    record->viewerFile = viewerFile.value_or(std::filesystem::path());

    engine::AddressCache& addresses =
        context_.addressCache ? *context_.addressCache : engine::AddressCache::Instance();
    record->connection =
        std::make_unique<engine::FetchConnection>(*this, record->id, context_.limits, addresses);
    engine::FetchConnection& connection = *record->connection;
    connection.SetCacheAddress(item->cacheAddress);
    const engine::OskelSettingsValues& settings = context_.settings;
    connection.SetCheckHttps(settings.checkHttps);
    const engine::ItemAccess& access = *item->access;
    if (!access.userName.empty()) {
        connection.SetCredentials(access.userName, access.password);
    }
    // An item set to the default proxy never falls back to its own proxy fields: with an empty
    // default host, SetProxy is not called at all.
    if (access.useDefaultProxy) {
        if (!settings.proxyHost.empty()) {
            connection.SetProxy(settings.proxyHost, settings.proxyPort, settings.proxyUserName,
                                settings.proxyPassword);
        }
    } else if (!access.proxyServer.empty()) {
        connection.SetProxy(access.proxyServer, access.proxyPort, access.proxyUserName,
                            access.proxyPassword);
    }

    const std::int32_t id = record->id;
    // The record is listed before the fetch begins, so that a callback can find it by id. The move
    // leaves `record` empty, but `connection` stays valid because the vector holds pointers and
    // the connection itself does not move.
    records_.push_back(std::move(record));
    context_.items.SetItemsDirty();
    bool started;
    if (kind == Kind::Check) {
        item->status = ItemStatus::Checking;
        started = connection.BeginCheck(item->targetUrl, item->checkState);
    } else {
        item->status = ItemStatus::GettingInfo;
        started = connection.BeginInfo(item->targetUrl, item->checkState);
    }
    // A fetch that could not begin ends like one that failed later: the item becomes Error and a
    // viewer fetch reports viewerFailed.
    if (!started) {
        Finish(Find(id), FetchOutcome::ConnectFailed,
               engine::ExplainStartFailure(connection.diagnosis()));
        return;
    }
    Changed();
}

bool WindowFetches::IsRunning(const engine::TargetItem& item) const {
    // Compares object identity, so another item with the same URL does not count as running.
    return std::any_of(records_.begin(), records_.end(),
                       [&](const auto& record) { return record->item.get() == &item; });
}

void WindowFetches::Cancel(const engine::TargetItem& item) {
    if (item.status != ItemStatus::Checking && item.status != ItemStatus::GettingInfo) {
        return;
    }
    auto record = std::find_if(records_.begin(), records_.end(),
                               [&](const auto& r) { return r->item.get() == &item; });
    if (record != records_.end()) {
        CancelRecord(record);
    }
}

void WindowFetches::CancelAll() {
    // Each pass erases the first record, which ends the loop. Starting again from begin() matters
    // because the erase invalidates iterators and the changed handler runs in between.
    while (!records_.empty()) {
        CancelRecord(records_.begin());
    }
}

void WindowFetches::CancelRecord(Records::iterator record) {
    engine::TargetItem& item = *(*record)->item;
    (*record)->connection->Close();
    // A status someone else set meanwhile (the browser reported the page opened) is kept.
    if (item.status == ItemStatus::Checking) {
        item.status = ItemStatus::Cancelled;
        item.reason = {engine::ReasonKind::Cancelled, {}};
    } else if (item.status == ItemStatus::GettingInfo) {
        // An item that was NotUpdated before its information fetch is NotUpdated again. This has
        // to happen before Remove, which destroys the record and savedStatus with it.
        item.status = (*record)->savedStatus;
    }
    Remove(record);
    Changed();
}

WindowFetches::Records::iterator WindowFetches::Find(std::int32_t id) {
    return std::find_if(records_.begin(), records_.end(),
                        [id](const auto& record) { return record->id == id; });
}

void WindowFetches::Remove(Records::iterator record) {
    // The connection may be the one calling back right now: it goes when that call returned.
    (*record)->connection->Close();
    retired_.push_back(std::move((*record)->connection));
    records_.erase(record);
    // One queued call disposes of everything retired until it runs, so cancelling ten fetches in a
    // row posts a single event.
    if (!disposalQueued_) {
        disposalQueued_ = true;
        QMetaObject::invokeMethod(this, &WindowFetches::DisposeRetired, Qt::QueuedConnection);
    }
}

void WindowFetches::DisposeRetired() {
    disposalQueued_ = false;
    // A nested event loop inside a callback can deliver this call too early. Nothing is freed
    // then, and the outermost CallbackScope queues another call when it ends.
    if (callbackDepth_ == 0) {
        retired_.clear();
    }
}

void WindowFetches::Changed() {
    context_.items.SetItemsDirty();
    if (context_.changed) {
        context_.changed();
    }
}

void WindowFetches::Finish(Records::iterator record, FetchOutcome outcome,
                           std::optional<engine::VerdictReason> reason) {
    // Copied out because Remove destroys the record while the item and the flag are still needed.
    // The reason below also has to be worked out first, since it reads the record's connection.
    const engine::TargetItemRef item = (*record)->item;
    const bool viewer = (*record)->viewer;
    item->reason = reason ? std::move(*reason)
                          : engine::ExplainOutcome(outcome, (*record)->before, item->checkState,
                                                   (*record)->connection->diagnosis());
    switch (outcome) {
        case FetchOutcome::Changed:
            item->status = ItemStatus::Updated;
            break;
        case FetchOutcome::Unchanged:
            item->status = ItemStatus::NotUpdated;
            break;
        // Every outcome other than Changed and Unchanged counts as an error, including ones added
        // to the enum later.
        default:
            item->status = ItemStatus::Error;
            break;
    }
    item->lastCheck = context_.clock();
    // The record goes before the handlers are called, so they see this fetch as ended and can
    // start a new one for the item.
    Remove(record);
    Changed();
    if (viewer && item->status == ItemStatus::Error && context_.viewerFailed) {
        context_.viewerFailed(*item);
    }
}

void WindowFetches::OnFinished(std::int32_t id, FetchOutcome outcome) {
    CallbackScope scope(*this);
    // An id without a record belongs to a fetch already finished or cancelled, and its late answer
    // is ignored.
    auto record = Find(id);
    if (record != records_.end()) {
        Finish(record, outcome);
    }
}

void WindowFetches::OnFetched(std::int32_t id, const std::string& headerText,
                              const std::string& body) {
    CallbackScope scope(*this);
    auto record = Find(id);
    if (record == records_.end()) {
        return;
    }
    const engine::TargetItemRef item = (*record)->item;
    const bool viewer = (*record)->viewer;
    const std::filesystem::path file = (*record)->viewerFile;
    const ItemStatus saved = (*record)->savedStatus;
    // Fetched content brings no new verdict, so the earlier one returns: Updated stays Updated.
    // Only Unchecked turns into NotUpdated, as the item has now been reached.
    item->status = saved == ItemStatus::Unchecked ? ItemStatus::NotUpdated : saved;
    item->lastCheck = context_.clock();
    Remove(record);
    Changed();
    // The connection is retired but not yet destroyed here, even if the handler runs an event
    // loop, because the scope above keeps the depth over zero.
    if (viewer && !file.empty() && context_.viewerFetched) {
        context_.viewerFetched(*item, file, headerText, body);
    }
}

void WindowFetches::OnRedirected(std::int32_t id, const std::string& newUrl, bool permanent) {
    CallbackScope scope(*this);
    auto record = Find(id);
    if (record == records_.end()) {
        return;
    }
    engine::TargetItem& item = *(*record)->item;
    // A redirect to the address just asked for would repeat without end, so the item gets Error
    // with the reason RedirectLoop.
    if (newUrl == item.targetUrl) {
        Finish(record, FetchOutcome::BadResponse,
               engine::VerdictReason{engine::ReasonKind::RedirectLoop, {}});
        return;
    }
    // A permanent redirect replaces the item's address, so the next fetch asks the new one
    // directly. A temporary one leaves the address as it was.
    if (permanent) {
        item.targetUrl = newUrl;
    }
    // The check does not follow the redirect.
    CancelRecord(record);
}

}  // namespace kavo::settings
