#pragma once

#include <string>

#include "common/UserFolder.h"

namespace kavo::test {

enum class Defaults { Shipped, None };

// A program folder of the test's own (a fresh folder named after `stem`), for user "tester",
// whose executable folder is the program folder. With Defaults::Shipped it holds a copy of the
// built "Default" folder, so that the user folder prepared from it is the test's.
common::UserFolderContext MakeProgramFolder(Defaults defaults = Defaults::Shipped,
                                            const std::string& stem = "program");

// The same with an empty data file "root.xml" beside the programs.
common::UserFolderContext MakeProgramFolderWithEmptyData();

}  // namespace kavo::test
