#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/Clock.h"
#include "server/engine/FetchConnection.h"
#include "server/engine/FetchOwner.h"
#include "server/engine/TargetItem.h"

namespace kavo::engine {
class AddressCache;
class ItemList;
struct OskelSettingsValues;
}  // namespace kavo::engine

namespace kavo::settings {

// The settings window's own checks and information fetches, one FetchConnection each, in start
// order. They change only the items: no event reaches the toolbars and the error count is left
// alone. Every change sets ItemsDirty and is told through `changed` (the list redraws).
class WindowFetches final : public QObject, public engine::FetchOwner {
    Q_OBJECT
  public:
    enum class Kind { Check, Info };

    struct Context {
        engine::ItemList& items;
        // The default proxy as it is at each start.
        const engine::OskelSettingsValues& settings;
        engine::Clock clock;
        engine::FetchLimits limits = {};
        engine::AddressCache* addressCache = nullptr;
        // An item changed (or a fetch ended).
        std::function<void()> changed;
        // A viewer fetch delivered / failed.
        std::function<void(const engine::TargetItem& item, const std::filesystem::path& file,
                           const std::string& headerText, const std::string& body)>
            viewerFetched;
        std::function<void(const engine::TargetItem& item)> viewerFailed;
    };

    explicit WindowFetches(Context context, QObject* parent = nullptr);
    // Closes every connection; the items keep the statuses they have.
    ~WindowFetches() override;

    // Starts a fetch of `item`; with `viewerFile` it is the header and source viewer's fetch.
    void Start(const engine::TargetItemRef& item, Kind kind,
               std::optional<std::filesystem::path> viewerFile = std::nullopt);
    // Cancels the running fetch of `item`, if its status is Checking or GettingInfo and there is
    // one: a check leaves it Cancelled, an information fetch gives back its status from before.
    void Cancel(const engine::TargetItem& item);
    void CancelAll();

    std::size_t size() const { return records_.size(); }
    bool IsRunning(const engine::TargetItem& item) const;

    // FetchOwner: the index is the fetch id.
    void OnFinished(std::int32_t id, engine::FetchOutcome outcome) override;
    void OnFetched(std::int32_t id, const std::string& headerText,
                   const std::string& body) override;
    void OnRedirected(std::int32_t id, const std::string& newUrl, bool permanent) override;

  private:
    struct Record {
        std::int32_t id = 0;
        std::unique_ptr<engine::FetchConnection> connection;
        engine::TargetItemRef item;
        engine::ItemStatus savedStatus = engine::ItemStatus::Unchecked;
        engine::CheckState before;  // the item's detection data when the fetch started
        bool viewer = false;
        std::filesystem::path viewerFile;
    };
    using Records = std::vector<std::unique_ptr<Record>>;

    Records::iterator Find(std::int32_t id);
    // Removes the record; its connection is closed and disposed of after the current callback.
    void Remove(Records::iterator record);
    void Finish(Records::iterator record, engine::FetchOutcome outcome,
                std::optional<engine::VerdictReason> reason = std::nullopt);
    void CancelRecord(Records::iterator record);
    void Changed();
    void DisposeRetired();

    Context context_;
    Records records_;
    std::int32_t nextId_ = 0;
    std::vector<std::unique_ptr<engine::FetchConnection>> retired_;
    bool disposalQueued_ = false;
    // Callbacks on the stack: a message box shown from one runs a nested event loop, and the
    // connection that called must outlive it.
    int callbackDepth_ = 0;
    friend class CallbackScope;
};

}  // namespace kavo::settings
