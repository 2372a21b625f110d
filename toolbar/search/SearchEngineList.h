#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"
#include "toolbar/search/SearchEngine.h"

namespace kavo::search {

// The host of the address-bar search used when the list file has no usable engine.
inline constexpr std::string_view kDefaultAddressBarHost = "www.google.co.jp";

// "http://<host>/search?q=#WORD#".
std::string DefaultAddressBarAddress(std::string_view host = kDefaultAddressBarHost);

// What the address-bar lookup gives: the address with "#WORD#" still in it (href, plus "?" and
// arg when the item has an `arg`), the words' encoding, and whether the asked key was found.
struct AddressBarEngine {
    std::string address;
    SearchCode code = SearchCode::ShiftJis;
    bool found = false;
};

// The list file parsed into a document. `list` is its `searchengine` element; when it is none,
// `reason` says why (the parser's reason, the service's description, or empty for a document
// without the element).
struct OpenedSearchEngineList {
    xml::Document document;
    xml::Node list;
    std::string reason;

    bool ok() const { return static_cast<bool>(list); }
};

OpenedSearchEngineList OpenSearchEngineList(const std::filesystem::path& path);
OpenedSearchEngineList OpenSearchEngineListBytes(std::string_view bytes);

// The rules on an opened `searchengine` element; none of them shows a message.
// The root group, or null when the XML service fails while reading (`reason` then gets its
// description).
SearchEngineTreeRef BuildSearchEngineTree(const xml::Node& list, std::string* reason = nullptr);
// The first engine in document order whose key starts with `key`; null when none.
SearchEngineRef FindSearchEngineByKey(const xml::Node& list, char key);
// The address-bar lookup; `list` may be none (an unreadable file), giving the default.
AddressBarEngine FindAddressBarEngine(const xml::Node& list, std::optional<char> key,
                                      std::string_view defaultAddress);

// "SearchEngine.xml" of the user folder, read afresh at every call. Load errors are shown
// through `messages` (no owner, warning icon), except by the address-bar lookup, which never
// shows anything.
class SearchEngineFile {
  public:
    SearchEngineFile(std::filesystem::path path, ui::MessageBoxService& messages,
                     std::string defaultAddress = DefaultAddressBarAddress());

    // The per-user folder's "SearchEngine.xml".
    static std::filesystem::path UserFile();

    const std::filesystem::path& Path() const { return path_; }

    // The root group; null after showing the load error.
    SearchEngineTreeRef Load();
    // A new engine; its name is empty when no engine has the key or the file cannot be read
    // (the load error is shown then).
    SearchEngineRef FindByKey(char key);
    AddressBarEngine FindForAddressBar(std::optional<char> key) const;

  private:
    void ShowLoadError(const std::string& reason);

    std::filesystem::path path_;
    ui::MessageBoxService& messages_;
    std::string defaultAddress_;
};

std::string SearchEngineErrorCaption();
std::string SearchEngineLoadFailedText();

}  // namespace kavo::search
