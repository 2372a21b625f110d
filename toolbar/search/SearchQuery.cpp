/*
 * Builds the address, and for POST the body, that carries the user's words to a search engine. The
 * words are first converted to the engine's encoding, then every byte is percent-escaped, and the
 * result replaces the placeholder in the engine's template. BuildSearchRequest does this for
 * engines of the search bar, and AddressBarSearchAddress for text typed into the address bar,
 * after picking the engine by its shortcut key.
 */
#include "toolbar/search/SearchQuery.h"

#include "common/JapaneseConverter.h"
#include "platform/text/MbcsString.h"
#include "platform/text/PercentEscape.h"

namespace kavo::search {

std::string EncodeSearchWords(std::string_view words, SearchCode code) {
    switch (code) {
        case SearchCode::Utf8:
            return common::ToUtf8(words);
        case SearchCode::EucJp:
            return common::ConvertJapanese(words, common::JapaneseOutput::EucJp);
        case SearchCode::Iso2022Jp:
            return common::ConvertJapanese(words, common::JapaneseOutput::Iso2022Jp);
        case SearchCode::ShiftJis:
            break;
    }
    return std::string(words);
}

std::string EscapeSearchBytes(std::string_view bytes) {
    return text::EscapeEveryByte(bytes);
}

std::string ReplaceWordPlaceholder(std::string_view text, std::string_view escaped) {
    std::string out;
    std::size_t from = 0;
    // The search goes on behind the placeholder in `text`, never in the inserted part, so a
    // replacement cannot be expanded again. "a=#WORD#&b=#WORD#" with "%41" gives "a=%41&b=%41".
    for (std::size_t pos = text.find(kWordPlaceholder); pos != std::string_view::npos;
         pos = text.find(kWordPlaceholder, from)) {
        out.append(text.substr(from, pos - from));
        out.append(escaped);
        from = pos + kWordPlaceholder.size();
    }
    out.append(text.substr(from));
    return out;
}

bool IsWebEngineAddress(std::string_view href) {
    return text::StartsWithIgnoreCase(href, "http://");
}

SearchRequest BuildSearchRequest(const SEARCHENGINE& engine, std::string_view words) {
    // Encoding must come before escaping, as the escapes stand for the encoded bytes. With every
    // byte escaped, an "&" or "=" among the words cannot split the argument.
    const std::string arg = ReplaceWordPlaceholder(
        engine.arg, EscapeSearchBytes(EncodeSearchWords(words, engine.code)));
    SearchRequest request;
    request.post = engine.post;
    if (engine.post) {
        request.address = engine.href;
        request.body = arg;
        // The zero byte counts in the body's size: "q=%41" gives 6 bytes.
        request.body += '\0';
        request.headers = std::string(kFormContentType);
    } else {
        request.address = engine.href + "?" + arg;
    }
    return request;
}

std::string BuildAddressBarQuery(const AddressBarEngine& engine, std::string_view words) {
    return ReplaceWordPlaceholder(engine.address,
                                  EscapeSearchBytes(EncodeSearchWords(words, engine.code)));
}

std::optional<char> ShortcutKeyOf(std::string_view text) {
    // A space is never the second byte of a double-byte CP932 character, so the first byte is a
    // whole character here. "g cats" gives 'g'; "g " is too short and gives none.
    if (text.size() > 2 && text[1] == ' ') {
        return text[0];
    }
    return std::nullopt;
}

std::string AddressBarSearchAddress(const SearchEngineFile& file, std::string_view text) {
    // A key nobody has gives the first usable engine, as the lookup without key does.
    const AddressBarEngine engine = file.FindForAddressBar(ShortcutKeyOf(text));
    // Cuts off the key and its space, so "g cats" searches for "cats". Without a matching engine
    // the text stays whole, as its first letter may be an ordinary word.
    if (engine.found) {
        text.remove_prefix(2);
    }
    return BuildAddressBarQuery(engine, text);
}

}  // namespace kavo::search
