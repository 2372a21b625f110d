#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "server/oskelctl/Oskelctl.h"

namespace kavo::oskelctl {

// The commands on single items and the detailed listing:
//   items --json | --why       the items with the reasons of their last checks
//   add URL [NAME]             a new item with the property sheet's defaults
//   remove NAME                removes the first item of that name or short name
//   open NAME                  marks it opened and opens it in the browser
//   settings                   shows the settings window
// nullopt when args[0] is none of these (or plain "items"); else the exit code.
[[nodiscard]] std::optional<int> RunItemCommand(const std::vector<std::string>& args,
                                                const OskelctlContext& context, std::ostream& out,
                                                std::ostream& err);

}  // namespace kavo::oskelctl
