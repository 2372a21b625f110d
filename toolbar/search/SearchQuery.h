#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolbar/search/SearchEngine.h"
#include "toolbar/search/SearchEngineList.h"

namespace kavo::search {

inline constexpr std::string_view kWordPlaceholder = "#WORD#";
inline constexpr std::string_view kFormContentType =
    "Content-Type: application/x-www-form-urlencoded";

// The words (CP932) in the engine's encoding: Shift_JIS as they are, UTF-8 (the Shift_JIS bytes
// when they cannot be converted), EUC-JP, or ISO-2022-JP with its escape sequences.
std::string EncodeSearchWords(std::string_view words, SearchCode code);

// Every byte, letters and digits included, as "%" and two upper-case hexadecimal digits.
std::string EscapeSearchBytes(std::string_view bytes);

// `text` with every "#WORD#" (exact case) replaced by `escaped`.
std::string ReplaceWordPlaceholder(std::string_view text, std::string_view escaped);

// A web engine's address starts with "http://" in any case; any other href names a script.
bool IsWebEngineAddress(std::string_view href);

// What the browser is asked to open for a search.
struct SearchRequest {
    std::string address;
    // POST only: arg with the words in it, followed by one zero byte.
    std::string body;
    std::string headers;
    bool post = false;
};

// The request of a web engine for `words` (CP932, as the user typed them): GET opens
// href + "?" + arg; POST sends arg as a form body to href. "#WORD#" in href stays.
SearchRequest BuildSearchRequest(const SEARCHENGINE& engine, std::string_view words);

// The address-bar form: every "#WORD#" of the whole address replaced by the encoded words.
std::string BuildAddressBarQuery(const AddressBarEngine& engine, std::string_view words);

// The shortcut prefix "k words": a text longer than 2 bytes whose second byte is a space names
// the engine keyed by its first byte.
std::optional<char> ShortcutKeyOf(std::string_view text);

// The search address for text typed into the address bar (CP932, not trimmed): with a shortcut
// prefix whose engine exists, that engine and the text behind the prefix; otherwise the first
// usable engine (or the built-in default) and the whole text.
std::string AddressBarSearchAddress(const SearchEngineFile& file, std::string_view text);

}  // namespace kavo::search
