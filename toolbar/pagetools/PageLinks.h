#pragma once

// The page links of a toolbar: the "http://" addresses of the anchors of the current top-level
// page and of every frame that completed since, sorted in ascending byte order without duplicates.

#include <string>
#include <vector>

namespace kavo::browser {
class IHTMLDocument2;
}

namespace kavo::pagetools {

// Adds the anchors of `document` whose href (CP932) is longer than 7 bytes and starts with
// "http://" (as written, case-sensitive) to `links`, then sorts them and drops duplicates.
void CollectPageLinks(browser::IHTMLDocument2* document, std::vector<std::string>& links);

}  // namespace kavo::pagetools
