/*
 * Reads the XML list of search engines and answers three questions from it: the whole menu tree,
 * the engine for a key, and the address for the address bar. A file or byte string is parsed
 * first, and Opened reduces the outcome to a list node or a reason. Each question then has its own
 * recursive walk over the XML nodes, so the key lookups need no tree. The walks let xml::Error
 * pass, and the public functions that start them catch it. SearchEngineFile joins these steps for
 * one path, parsing anew at each call.
 */
#include "toolbar/search/SearchEngineList.h"

#include <exception>
#include <utility>

#include "common/UserFolder.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"

namespace kavo::search {

namespace {

using xml::Node;

constexpr std::u16string_view kListElement = u"searchengine";
// Tag names are compared exactly, so these are case-sensitive, unlike the texts of `code` and
// `method`.
constexpr std::u16string_view kGroupElement = u"search";
constexpr std::u16string_view kItemElement = u"item";
constexpr std::u16string_view kSeparatorElement = u"hr";
constexpr std::u16string_view kColumnBreakElement = u"vr";

// The text of the first child element `name`, or nullopt when the item has none.
std::optional<std::string> ChildText(const Node& item, std::u16string_view name) {
    const Node child = item.SelectSingleNode(name);
    // A missing element stays distinct from an empty one: ReadItem drops an item without `name` or
    // `href`, and an `arg` that is present but empty still counts for the address bar.
    if (!child) {
        return std::nullopt;
    }
    return text::WideToAnsi(child.Text());
}

// Only the first byte of the text counts, and case matters: a key text of "go" answers to 'g' but
// not to 'G'. An item with no key text never matches.
bool KeyMatches(const Node& item, char key) {
    const std::optional<std::string> text = ChildText(item, u"key");
    return text && !text->empty() && (*text)[0] == key;
}

// `name` and `href` are required. The rest have defaults: an empty argument, Shift_JIS, and GET
// unless the method is "POST" in any case.
std::optional<SEARCHENGINE> ReadItem(const Node& item) {
    SEARCHENGINE engine;
    std::optional<std::string> name = ChildText(item, u"name");
    if (!name) {
        return std::nullopt;
    }
    std::optional<std::string> href = ChildText(item, u"href");
    if (!href) {
        return std::nullopt;
    }
    engine.name = std::move(*name);
    engine.href = std::move(*href);
    engine.arg = ChildText(item, u"arg").value_or(std::string());
    engine.code = ParseSearchCode(ChildText(item, u"code").value_or(std::string()));
    engine.post =
        text::EqualsIgnoreCase(ChildText(item, u"method").value_or(std::string()), "POST");
    return engine;
}

// Only plain "http://" engines serve the address bar; a POST engine is used as a GET address.
std::optional<AddressBarEngine> ReadAddressBarItem(const Node& item) {
    std::optional<std::string> href = ChildText(item, u"href");
    if (!href || !text::StartsWithIgnoreCase(*href, "http://")) {
        return std::nullopt;
    }
    AddressBarEngine engine;
    engine.address = std::move(*href);
    // An `href` ending in "/find" with the `arg` "q=#WORD#" gives an address ending in
    // "/find?q=#WORD#". The question mark is added even when `arg` is empty.
    if (std::optional<std::string> arg = ChildText(item, u"arg")) {
        engine.address += '?';
        engine.address += *arg;
    }
    engine.code = ParseSearchCode(ChildText(item, u"code").value_or(std::string()));
    return engine;
}

SearchEngineRef Marker(std::string_view name) {
    auto entry = std::make_shared<SEARCHENGINE>();
    entry->name = std::string(name);
    return entry;
}

// The element nesting is bounded by the parser's depth limit, so recursion is safe here.
std::shared_ptr<SearchEngineTree> BuildGroup(const Node& element, std::string name) {
    auto group = std::make_shared<SearchEngineTree>();
    group->name = std::move(name);
    for (const Node& child : element.ChildNodes()) {
        if (!child.IsElement()) {
            continue;
        }
        const std::u16string tag = child.TagName();
        if (tag == kGroupElement) {
            const std::optional<std::u16string> caption = child.Attribute(u"class");
            // A group without a caption is left out of the tree with all it contains. The key and
            // address-bar walks do not look at captions and still enter it.
            if (!caption || caption->empty()) {
                continue;
            }
            // Marker and child are added as a pair, which lets readers match the n-th submenu
            // marker with children[n]. An item, a group, an item and a group give four entries and
            // two children.
            group->entries.push_back(Marker(""));
            group->children.push_back(BuildGroup(child, text::WideToAnsi(*caption)));
        } else if (tag == kItemElement) {
            if (std::optional<SEARCHENGINE> engine = ReadItem(child)) {
                group->entries.push_back(std::make_shared<SEARCHENGINE>(std::move(*engine)));
            }
        } else if (tag == kSeparatorElement) {
            group->entries.push_back(Marker(kSeparatorEntryName));
        } else if (tag == kColumnBreakElement) {
            group->entries.push_back(Marker(kColumnBreakEntryName));
        }
    }
    return group;
}

// Goes depth first, so an engine inside a group comes before the items that follow the group. A
// matching item that lacks its name or address is passed over and the search goes on.
SearchEngineRef FindByKeyIn(const Node& element, char key) {
    for (const Node& child : element.ChildNodes()) {
        if (!child.IsElement()) {
            continue;
        }
        const std::u16string tag = child.TagName();
        if (tag == kGroupElement) {
            if (SearchEngineRef found = FindByKeyIn(child, key)) {
                return found;
            }
        } else if (tag == kItemElement && KeyMatches(child, key)) {
            if (std::optional<SEARCHENGINE> engine = ReadItem(child)) {
                return std::make_shared<SEARCHENGINE>(std::move(*engine));
            }
        }
    }
    return nullptr;
}

// The address-bar walk. `result` holds the default until the first usable item replaces it;
// true ends the walk with the answer in `result`.
struct AddressBarWalk {
    std::optional<char> key;
    AddressBarEngine result;
    // True while `result` is still the caller's default. Once an item has replaced it, only an
    // item with the asked key can do so again.
    bool isDefault = true;

    bool Visit(const Node& element) {
        for (const Node& child : element.ChildNodes()) {
            if (!child.IsElement()) {
                continue;
            }
            const std::u16string tag = child.TagName();
            if (tag == kGroupElement) {
                if (Visit(child)) {
                    return true;
                }
            } else if (tag == kItemElement && VisitItem(child)) {
                return true;
            }
        }
        return false;
    }

    bool VisitItem(const Node& item) {
        if (isDefault) {
            if (std::optional<AddressBarEngine> usable = ReadAddressBarItem(item)) {
                result = std::move(*usable);
                isDefault = false;
                // With no key asked for, the first usable item is already the answer; with one, it
                // is only the fallback and the walk continues.
                if (!key) {
                    return true;
                }
            }
        }
        // With usable items keyed 'a' and 'b', asking for 'b' first stores the 'a' item, then
        // replaces it and sets `found`. Asking for 'z' leaves the 'a' item with `found` false. A
        // matching item that is not usable does not end the walk.
        if (key && KeyMatches(item, *key)) {
            if (std::optional<AddressBarEngine> usable = ReadAddressBarItem(item)) {
                result = std::move(*usable);
                result.found = true;
                return true;
            }
        }
        return false;
    }
};

// Takes over the document and settles the outcome. If it parsed but has no list element, `list` is
// none and `reason` stays empty.
OpenedSearchEngineList Opened(xml::Document document, bool loaded) {
    OpenedSearchEngineList opened;
    try {
        if (!loaded) {
            opened.reason = text::WideToAnsi(document.LastParseError().reason);
        } else {
            opened.list = document.SelectSingleNode(kListElement);
        }
    } catch (const xml::Error& e) {
        // Makes ok() false after a failure, so that callers go by the reason.
        opened.list = Node();
        opened.reason = text::WideToAnsi(e.Description());
    }
    // Moved last, because the parse error and the list node are read from `document` above.
    opened.document = std::move(document);
    return opened;
}

}  // namespace

std::string DefaultAddressBarAddress(std::string_view host) {
    return "http://" + std::string(host) + "/search?q=#WORD#";
}

OpenedSearchEngineList OpenSearchEngineList(const std::filesystem::path& path) {
    xml::Document document;
    // Load then returns only when parsing is over, so `loaded` and the parse error are final when
    // Opened reads them.
    document.SetAsync(false);
    document.SetValidateOnParse(false);
    document.SetResolveExternals(false);
    const bool loaded = document.Load(path);
    return Opened(std::move(document), loaded);
}

OpenedSearchEngineList OpenSearchEngineListBytes(std::string_view bytes) {
    xml::Document document;
    const bool loaded = document.LoadBytes(bytes);
    return Opened(std::move(document), loaded);
}

// All or nothing: an error halfway through gives null, not the part of the tree built so far.
SearchEngineTreeRef BuildSearchEngineTree(const xml::Node& list, std::string* reason) {
    try {
        return BuildGroup(list, std::string());
    } catch (const xml::Error& e) {
        if (reason) {
            *reason = text::WideToAnsi(e.Description());
        }
        return nullptr;
    }
}

SearchEngineRef FindSearchEngineByKey(const xml::Node& list, char key) {
    try {
        return FindByKeyIn(list, key);
    } catch (const xml::Error&) {
        // A read error looks the same to the caller as a key that no engine has.
        return nullptr;
    }
}

AddressBarEngine FindAddressBarEngine(const xml::Node& list, std::optional<char> key,
                                      std::string_view defaultAddress) {
    AddressBarWalk walk;
    walk.key = key;
    walk.result.address = std::string(defaultAddress);
    // With no list the walk is skipped and the default address is returned with `found` false.
    if (list) {
        try {
            walk.Visit(list);
        } catch (const xml::Error&) {
            // Whatever the walk had found so far stands.
        }
    }
    return walk.result;
}

// SearchEngineFile ------------------------------------------------------------------------------

SearchEngineFile::SearchEngineFile(std::filesystem::path path, ui::MessageBoxService& messages,
                                   std::string defaultAddress)
    : path_(std::move(path)), messages_(messages), defaultAddress_(std::move(defaultAddress)) {}

std::filesystem::path SearchEngineFile::UserFile() {
    return common::UserFolderPath() / "SearchEngine.xml";
}

void SearchEngineFile::ShowLoadError(const std::string& reason) {
    messages_.Show(nullptr, SearchEngineLoadFailedText() + reason, SearchEngineErrorCaption(),
                   ui::MB_OK | ui::MB_ICONWARNING);
}

SearchEngineTreeRef SearchEngineFile::Load() {
    OpenedSearchEngineList opened = OpenSearchEngineList(path_);
    // Both ways to fail meet here: `opened.reason` holds the text from opening, or
    // BuildSearchEngineTree fills it in, so one message below serves for both.
    SearchEngineTreeRef tree =
        opened.ok() ? BuildSearchEngineTree(opened.list, &opened.reason) : nullptr;
    if (!tree) {
        ShowLoadError(opened.reason);
    }
    return tree;
}

// Never returns null, so callers test for an empty name. Only a list that cannot be opened brings
// up a message; an unknown key is answered silently.
SearchEngineRef SearchEngineFile::FindByKey(char key) {
    OpenedSearchEngineList opened = OpenSearchEngineList(path_);
    if (!opened.ok()) {
        ShowLoadError(opened.reason);
        return std::make_shared<SEARCHENGINE>();
    }
    SearchEngineRef found = FindSearchEngineByKey(opened.list, key);
    return found ? found : std::make_shared<SEARCHENGINE>();
}

// ok() is not asked, because FindAddressBarEngine accepts a list that is none and falls back on
// defaultAddress_.
AddressBarEngine SearchEngineFile::FindForAddressBar(std::optional<char> key) const {
    OpenedSearchEngineList opened = OpenSearchEngineList(path_);
    return FindAddressBarEngine(opened.list, key, defaultAddress_);
}

std::string SearchEngineErrorCaption() {
    return text::WideToAnsi(u"検索エンジンデータエラー");
}

// Ends in a line break so that the reason added by ShowLoadError starts on a line of its own.
std::string SearchEngineLoadFailedText() {
    return text::WideToAnsi(u"検索エンジンのXMLデータの読み込みに失敗しました\n");
}

}  // namespace kavo::search
