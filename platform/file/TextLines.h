#pragma once

#include <string_view>
#include <vector>

namespace kavo::file {

// The lines of a text file's bytes: split at LF, a CR before the LF dropped; a final line end
// gives no empty last line. The views point into `bytes`.
std::vector<std::string_view> SplitLines(std::string_view bytes);

}  // namespace kavo::file
