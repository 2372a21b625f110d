#pragma once

// A program folder of the test's own (the shipped Default folder, an empty data file) whose user
// folder the toolbars of this process use for as long as this lives.

#include "common/UserFolder.h"
#include "tests/support/ProgramFolder.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::test {

class ToolBarUserFolder {
  public:
    ToolBarUserFolder() : context_(MakeProgramFolderWithEmptyData()), folder_(context_) {
        tovel::SetTovelUserFolder(&folder_);
    }
    ~ToolBarUserFolder() { tovel::SetTovelUserFolder(nullptr); }
    ToolBarUserFolder(const ToolBarUserFolder&) = delete;
    ToolBarUserFolder& operator=(const ToolBarUserFolder&) = delete;

    common::UserFolder& Folder() { return folder_; }
    const common::UserFolder& Folder() const { return folder_; }

  private:
    common::UserFolderContext context_;
    common::UserFolder folder_;
};

}  // namespace kavo::test
