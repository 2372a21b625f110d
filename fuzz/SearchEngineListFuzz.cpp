// The search engine list on any bytes: no memory errors, the menu numbers every entry it shows
// within its range, and the lookups give an engine whose rules hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/IgnoreFailure.h"
#include "platform/text/MbcsString.h"
#include "toolbar/search/SearchEngineItemText.h"
#include "toolbar/search/SearchEngineList.h"
#include "toolbar/search/SearchEngineMenu.h"
#include "toolbar/search/SearchQuery.h"

using namespace kavo::search;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every item of the model has a number in [first, end) in the order given; returns the count.
std::size_t CheckMenu(const EngineMenu& menu, int& expected, int end) {
    std::size_t numbered = 0;
    for (const EngineMenuItem& item : menu.items) {
        if (item.kind == EngineMenuItem::Kind::Submenu) {
            Require(item.submenu != nullptr);
            numbered += CheckMenu(*item.submenu, expected, end);
            continue;
        }
        Require(item.command == expected && item.command < end);
        ++expected;
        ++numbered;
    }
    return numbered;
}

constexpr std::string_view kDefault = "http://default/search?q=#WORD#";
// "検索" in CP932.
constexpr std::string_view kWords = "\x8C\x9F\x8D\xF5 a";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const char key = size > 0 ? static_cast<char>(data[size - 1]) : 'g';

    OpenedSearchEngineList opened = OpenSearchEngineListBytes(bytes);
    const AddressBarEngine address = FindAddressBarEngine(opened.list, key, kDefault);
    Require(address.address == kDefault ||
            kavo::text::StartsWithIgnoreCase(address.address, "http://"));
    Require(!address.found || address.address != kDefault);
    kavo::IgnoreFailure(BuildAddressBarQuery(address, kWords),
                        "built for its own sake: any bytes must give some request without a crash");
    if (!opened.ok()) {
        return 0;
    }

    if (SearchEngineRef found = FindSearchEngineByKey(opened.list, key)) {
        kavo::IgnoreFailure(
            BuildSearchRequest(*found, kWords),
            "built for its own sake: any bytes must give some request without a crash");
        kavo::IgnoreFailure(
            MakeItemText(found->name, found->href, key, found->arg, found->code, found->post),
            "built for its own sake: any bytes must give some request without a crash");
    }

    SearchEngineTreeRef tree = BuildSearchEngineTree(opened.list);
    if (!tree) {
        return 0;
    }
    // A small command range, so that long lists also run into its end.
    const int end = kEngineMenuFirstCommand + 64;
    EngineMenu menu;
    std::vector<SearchEngineRef> entries;
    int command = kEngineMenuFirstCommand;
    BuildEngineMenu(*tree, command, entries, menu, end);
    Require(command <= end);
    Require(entries.size() == static_cast<std::size_t>(command - kEngineMenuFirstCommand));
    int expected = kEngineMenuFirstCommand;
    Require(CheckMenu(menu, expected, end) == entries.size());
    for (const SearchEngineRef& entry : entries) {
        Require(entry && !IsSubmenuEntry(*entry) && !IsColumnBreakEntry(*entry));
        kavo::IgnoreFailure(
            BuildSearchRequest(*entry, kWords),
            "built for its own sake: any bytes must give some request without a crash");
    }
    return 0;
}
