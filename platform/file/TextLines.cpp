/*
 * Cuts a text into views at each LF without copying any bytes.
 */
#include "platform/file/TextLines.h"

namespace kavo::file {

std::vector<std::string_view> SplitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // For "a\n" start becomes 2, the size, and the loop ends without an empty last line.
        start = end + 1;
    }
    return lines;
}

}  // namespace kavo::file
