/*
 * Runs update checks over a fixed set of connection slots, driven by a repeating timer. Tick ages
 * the busy slots and lets idle ones take the next item from the rotating list; StartItem ties a
 * due item to the slot and Connect begins the fetch. The connection answers through OnRedirected,
 * which asks for a new connect on a later tick, or OnFinished, which passes the verdict to Finish
 * to store it and free the slot. At the end of a tick the sink may hear of a completed full run or
 * of the pending update level.
 */
#include "server/engine/CheckEngine.h"

#include <QTimer>
#include <algorithm>
#include <optional>

namespace kavo::engine {

namespace {

bool HasCheckMethod(const TargetItem& item) {
    return item.checkState.checkMethods != 0;
}

}  // namespace

CheckEngine::CheckEngine(ItemList& items, CheckEngineOptions options)
    : items_(items),
      clock_(options.clock ? std::move(options.clock) : SystemClock()),
      connected_(std::move(options.connected)),
      tickInterval_(options.tickInterval),
      timeOut_(options.timeOut),
      timer_(std::make_unique<QTimer>()) {
    AddressCache& cache = options.addressCache ? *options.addressCache : AddressCache::Instance();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        CheckSlot& slot = slots_[i];
        slot.index = static_cast<std::int32_t>(i);
        // The connection gets the slot's index, and the callbacks below use the index they are
        // given to find the slot again.
        slot.connection =
            std::make_unique<FetchConnection>(*this, slot.index, options.fetchLimits, cache);
    }
    timer_->setInterval(tickInterval_);
    // The timer is also the context object, so the connection, and with it the captured `this`,
    // goes away when the timer is destroyed.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Tick(); });
}

CheckEngine::~CheckEngine() {
    Stop();
}

bool CheckEngine::IsTickRunning() const {
    return timer_->isActive();
}

void CheckEngine::SetDefaultProxy(const std::string& server, int port, const std::string& userName,
                                  const std::string& password) {
    defaultProxy_ = {server, port, userName, password};
}

void CheckEngine::Start(bool all) {
    checking_ = true;
    allCheck_ = all;
    // A full run makes every item with a check method due at once, and clearing the error count
    // brings back those that had used up their retries. Without `all`, statuses stay and IsDue
    // decides by interval.
    if (all) {
        if (!items_.empty()) {
            items_.SetItemsDirty();
        }
        for (const TargetItemRef& item : items_) {
            if (HasCheckMethod(*item)) {
                item->status = ItemStatus::Unchecked;
                item->errorCount = 0;
            }
        }
    }
    if (!timer_->isActive()) {
        timer_->start();
    }
}

void CheckEngine::Stop() {
    checking_ = false;
    allCheck_ = false;
    timer_->stop();
    // Items under check must not be left as Checking, a status IsDue never picks. For an idle slot
    // Finish just closes the connection.
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        Finish(i, ItemStatus::Cancelled, {ReasonKind::Cancelled, {}});
    }
}

bool CheckEngine::Connected() {
    return connected_ ? connected_() : connectedState_.Ask();
}

bool CheckEngine::IsDue(const TargetItem& item) const {
    if (!HasCheckMethod(item)) {
        return false;
    }
    switch (item.status) {
        case ItemStatus::Unchecked:
            return true;
        case ItemStatus::TimedOut:
        case ItemStatus::Error:
            // Finish counts failures in a row: after the second an item may still be retried,
            // after the third it is left alone until the count is cleared.
            if (item.errorCount > 2) {
                return false;
            }
            [[fallthrough]];
        case ItemStatus::NotUpdated:
        case ItemStatus::Cancelled: {
            if (item.interval == 0) {
                return false;
            }
            // A last check that was never set (or cannot be read) is the earliest possible date.
            const std::optional<std::int64_t> last =
                IsSet(item.lastCheck) ? ToEpochSeconds(item.lastCheck) : std::nullopt;
            if (!last) {
                return true;
            }
            const std::optional<std::int64_t> now = ToEpochSeconds(clock_());
            // The interval is in minutes and the comparison is strict: with an interval of 30 and
            // a last check at second 1000, the item is due from second 2801.
            return now && *now > *last + static_cast<std::int64_t>(item.interval) * 60;
        }
        default:  // Updated, Checking, GettingInfo and values no status has
            return false;
    }
}

void CheckEngine::Tick() {
    const std::size_t n = items_.size();
    // The connected state is asked once per tick, by the first start that needs it, and holds
    // for every start of that tick.
    std::optional<bool> connected;
    // Bounded by the item count as well, so that with fewer items than slots one tick does not
    // rotate past the same item twice.
    for (std::size_t i = 0; i < n && i < kSlotCount; ++i) {
        CheckSlot& slot = slots_[i];
        if (slot.busy) {
            ++slot.secondsElapsed;
            // The counter goes up by one per tick, so the limit is really a number of ticks: with
            // timeOut_ at 60 the slot times out on the 61st.
            if (slot.secondsElapsed > timeOut_) {
                Finish(i, ItemStatus::TimedOut, {ReasonKind::TimedOut, std::to_string(timeOut_)});
            } else if (slot.restartRequested) {
                // The redirect is followed here, outside the connection's own callback, because
                // Connect closes that connection first. secondsElapsed runs on, so all hops share
                // one time limit.
                slot.restartRequested = false;
                Connect(i);
            }
            continue;
        }
        if (!checking_ || items_.empty()) {
            continue;
        }
        // Rotate first: the item goes to the back whether it is started or not.
        const TargetItemRef item = items_.Rotate();
        if (!IsDue(*item)) {
            continue;
        }
        if (!connected) {
            connected = Connected();
        }
        if (*connected) {
            StartItem(i, item);
        } else {
            // The last check and the error count stay untouched, so being offline uses up no retry
            // and the interval still counts from the last real check.
            items_.SetItemsDirty();
            item->status = ItemStatus::Cancelled;
            item->reason = {ReasonKind::Offline, {}};
        }
    }

    if (allCheck_) {
        // Only items a check can reach count: one with no check method is never picked, so
        // waiting for it would keep the run (and every announcement after it) open for ever.
        const bool open = std::any_of(items_.begin(), items_.end(), [](const TargetItemRef& item) {
            return HasCheckMethod(*item) &&
                   (item->status == ItemStatus::Unchecked || item->status == ItemStatus::Checking);
        });
        if (open) {
            return;
        }
        // Cleared before the call, so that a full run started by the sink is not undone
        // afterwards.
        allCheck_ = false;
        const auto updated = std::count_if(
            items_.begin(), items_.end(),
            [](const TargetItemRef& item) { return item->status == ItemStatus::Updated; });
        // Last statement: the sink may call back into the engine or end it.
        if (sink_) {
            sink_->OnAllCheckDone(static_cast<std::int32_t>(updated));
        }
    } else if (pendingLevel_ != 0) {
        // Stored as level + 1 so that 0 can mean "nothing pending"; level 0 is held as 1. During a
        // full run it waits, and is reported on a tick after the run has ended.
        const std::int32_t level = pendingLevel_ - 1;
        pendingLevel_ = 0;
        if (sink_) {
            sink_->OnLevelUpdate(level);
        }
    }
}

void CheckEngine::StartItem(std::size_t index, const TargetItemRef& item) {
    CheckSlot& slot = slots_[index];
    if (slot.busy) {
        return;
    }
    items_.SetItemsDirty();
    slot.busy = true;
    slot.item = item;
    slot.secondsElapsed = 0;
    // The slot works on its own copy, so a temporary redirect changes this check's address but not
    // the item's.
    slot.url = item->targetUrl;
    slot.restartRequested = false;
    // Kept so that OnFinished can explain the outcome from the state before the check and the one
    // after it.
    slot.before = item->checkState;
    item->status = ItemStatus::Checking;
    Connect(index);
}

void CheckEngine::Connect(std::size_t index) {
    CheckSlot& slot = slots_[index];
    FetchConnection& connection = *slot.connection;
    TargetItem& item = *slot.item;
    // After a redirect the connection still belongs to the previous request, so it is closed and
    // then given its settings anew.
    connection.Close();
    connection.SetCacheAddress(item.cacheAddress);
    connection.SetCheckHttps(checkHttps_);
    const ItemAccess& access = *item.access;
    if (!access.userName.empty()) {
        connection.SetCredentials(access.userName, access.password);
    }
    // The item's own proxy is ignored when it asks for the default one, even if no default is set;
    // SetProxy is then not called.
    if (access.useDefaultProxy) {
        if (!defaultProxy_.server.empty()) {
            connection.SetProxy(defaultProxy_.server, defaultProxy_.port, defaultProxy_.userName,
                                defaultProxy_.password);
        }
    } else if (!access.proxyServer.empty()) {
        connection.SetProxy(access.proxyServer, access.proxyPort, access.proxyUserName,
                            access.proxyPassword);
    }
    // A failed start frees the slot at once, so StartItem can return with it idle again. The
    // diagnosis is read before Finish closes the connection.
    if (!connection.BeginCheck(slot.url, item.checkState)) {
        Finish(index, ItemStatus::Error, ExplainStartFailure(connection.diagnosis()));
    }
}

void CheckEngine::Finish(std::size_t index, ItemStatus status, VerdictReason reason) {
    CheckSlot& slot = slots_[index];
    slot.connection->Close();
    if (!slot.busy) {
        return;
    }
    items_.SetItemsDirty();
    TargetItem& item = *slot.item;
    item.status = status;
    item.reason = std::move(reason);
    if (status == ItemStatus::TimedOut || status == ItemStatus::Error) {
        ++item.errorCount;
    } else {
        item.errorCount = 0;
    }
    // A cancelled check leaves the old time, so the item does not wait a full interval for a check
    // that never completed.
    if (status != ItemStatus::Cancelled) {
        item.lastCheck = clock_();
    }
    // This may drop the last reference to the item, so `item` must not be used from here on.
    slot.item.reset();
    slot.busy = false;
    slot.restartRequested = false;
    slot.url.clear();
    slot.secondsElapsed = 0;
}

void CheckEngine::OnFinished(std::int32_t index, FetchOutcome outcome) {
    if (index < 0 || static_cast<std::size_t>(index) >= kSlotCount) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    const CheckSlot& slot = slots_[i];
    VerdictReason reason;
    if (slot.busy) {
        // Built before Finish, which closes the connection and releases the item that the
        // explanation reads.
        reason = ExplainOutcome(outcome, slot.before, slot.item->checkState,
                                slot.connection->diagnosis());
    }
    switch (outcome) {
        case FetchOutcome::Changed:
            if (slots_[i].busy) {
                // Keeps the highest level among the updates found since the last report.
                pendingLevel_ = std::max(pendingLevel_, slots_[i].item->level + 1);
                // An item found again before the list is taken is listed once. Weak references let
                // an item removed meanwhile be destroyed.
                const bool known = std::any_of(newlyUpdated_.begin(), newlyUpdated_.end(),
                                               [&](const std::weak_ptr<TargetItem>& found) {
                                                   return found.lock() == slot.item;
                                               });
                if (!known) {
                    newlyUpdated_.push_back(slot.item);
                }
            }
            Finish(i, ItemStatus::Updated, std::move(reason));
            break;
        case FetchOutcome::Unchanged:
            Finish(i, ItemStatus::NotUpdated, std::move(reason));
            break;
        default:
            Finish(i, ItemStatus::Error, std::move(reason));
            break;
    }
}

std::vector<TargetItemRef> CheckEngine::TakeNewlyUpdated() {
    std::vector<TargetItemRef> items;
    // Items that no longer exist fail to lock and are left out.
    for (const std::weak_ptr<TargetItem>& found : newlyUpdated_) {
        if (TargetItemRef item = found.lock()) {
            items.push_back(std::move(item));
        }
    }
    newlyUpdated_.clear();
    return items;
}

void CheckEngine::OnFetched(std::int32_t, const std::string&, const std::string&) {}

void CheckEngine::OnRedirected(std::int32_t index, const std::string& newUrl, bool permanent) {
    if (index < 0 || static_cast<std::size_t>(index) >= kSlotCount) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    CheckSlot& slot = slots_[i];
    if (!slot.busy) {
        return;
    }
    // Catches a page that redirects to itself; a longer circle ends at the slot's time limit at
    // the latest.
    if (newUrl == slot.url) {
        Finish(i, ItemStatus::Error, {ReasonKind::RedirectLoop, {}});
        return;
    }
    slot.restartRequested = true;
    slot.url = newUrl;
    // A permanent move is written to the item, so later checks begin at the new address.
    if (permanent) {
        slot.item->targetUrl = newUrl;
        items_.SetItemsDirty();
    }
}

}  // namespace kavo::engine
