#pragma once

// An update checker made in the test process and registered as the class object of
// UpdateChecker, so that a toolbar made in this process finds it exactly as CoCreateInstance
// finds any server. No watched pages but the test's own; no scheduled fetching.

#include <filesystem>
#include <memory>
#include <string>

#include "common/UserFolder.h"
#include "platform/com/ComPtr.h"
#include "server/engine/TargetItem.h"

namespace kavo::engine {
class SearchHistory;
class UpdateChecker;
}  // namespace kavo::engine

namespace kavo::test {

class InProcessChecker {
  public:
    // Serves the per-user folder of `folder` (prepared here).
    explicit InProcessChecker(common::UserFolder& folder);
    ~InProcessChecker();
    InProcessChecker(const InProcessChecker&) = delete;
    InProcessChecker& operator=(const InProcessChecker&) = delete;

    engine::UpdateChecker& Checker();
    // The search words the checker keeps, in the user folder's settings file.
    engine::SearchHistory& History();
    engine::TargetItemRef AddItem(const std::string& name, engine::ItemStatus status,
                                  std::int32_t level, const std::string& url);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kavo::test
