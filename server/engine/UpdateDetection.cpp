#include "server/engine/UpdateDetection.h"

#include <algorithm>

#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"

namespace kavo::engine {
namespace {

// "<META", blanks, "NAME=" and WWWC with or without quotes, then the shortest run of anything
// (line feeds included) up to ">".
constexpr std::u16string_view kMetaPattern = u"<META\\s+?NAME=(?:WWWC|\"WWWC\")(?:.|\n)*?>";

// The converter looks at most a few dozen bytes ahead and writes no more than about 1.25 output
// bytes per input byte, so once this many bytes are out past the META window, the window's
// content can no longer change with more input.
constexpr std::size_t kMetaWindowSettled = kMetaWindowBytes + 256;
// The partial-body step converts at most this much of the body: a real page has its META window
// long before, and a hostile one (escape sequences that write nothing) must not make every piece
// convert the whole body again.
constexpr std::size_t kMetaInputBound = 64 * 1024;

const CalendarTime& LaterOf(const CalendarTime& lastModified, const CalendarTime& lastOpened) {
    return CompareTimes(lastOpened, lastModified) > 0 ? lastOpened : lastModified;
}

std::string_view MetaWindow(std::string_view text) {
    return text.substr(0, std::min(text.size(), kMetaWindowBytes));
}

// A text's room goes back once it is past the limit; below, it is only emptied.
bool Empty(std::string& text, std::size_t keepBytes) {
    if (text.capacity() > keepBytes) {
        std::string().swap(text);
        return true;
    }
    text.clear();
    return false;
}

}  // namespace

bool DetectionResponse::Reset(bool checkModeOfNext, std::size_t keepBytes) {
    std::string keptBody = std::move(body);
    std::string keptConverted = std::move(converted);
    // Both buffers are emptied, whatever the first answers.
    const bool bodyReleased = Empty(keptBody, keepBytes);
    const bool convertedReleased = Empty(keptConverted, keepBytes);
    const bool released = bodyReleased || convertedReleased;
    *this = DetectionResponse{};
    checkMode = checkModeOfNext;
    body = std::move(keptBody);
    converted = std::move(keptConverted);
    return released;
}

bool HeaderStep(DetectionResponse& response, CheckState& state) {
    response.decided = false;
    response.changed = false;
    if (IsSet(response.lastModified) && (state.checkMethods & kCheckModifiedSince) != 0) {
        const CalendarTime& seen = LaterOf(state.lastModified, state.lastOpened);
        if (IsSet(seen)) {
            response.decided = true;
            response.changed = CompareTimes(response.lastModified, seen) > 0;
        }
    }
    // Kept as last seen, also when the response has none.
    state.lastModified = response.lastModified;
    if (response.contentLength >= 0 && state.filterFlags == 0) {
        response.comparedSize = response.contentLength;
        if (!response.decided && (state.checkMethods & kCheckContentLength) != 0 &&
            state.size != -1) {
            response.decided = true;
            response.changed = response.contentLength != state.size;
        }
        state.size = response.contentLength;
    }
    return response.decided;
}

bool PartialBodyStep(regexp::RegExp& regexp, DetectionResponse& response, CheckState& state) {
    if (response.metaWindowPassed) {
        return false;
    }
    const std::string_view body = response.body;
    ToShiftJis(body.substr(0, std::min(body.size(), kMetaInputBound)), response.converted);
    const std::string& converted = response.converted;
    if (converted.size() >= kMetaWindowSettled || body.size() >= kMetaInputBound) {
        response.metaWindowPassed = true;
    }
    const std::optional<std::string> meta = ExtractMeta(regexp, MetaWindow(converted));
    if (!meta) {
        return false;
    }
    response.metaText = *meta;
    response.decided = true;
    response.changed = *meta != state.metaText;
    if (response.changed) {
        state.metaText = *meta;
    }
    return true;
}

bool FinalBodyStep(regexp::RegExp& regexp, DetectionResponse& response, CheckState& state) {
    response.comparedSize = static_cast<std::int32_t>(response.body.size());
    if (response.checkMode && state.filterFlags == 0) {
        response.newDigest = ShiftJisDigest(response.body);
    } else {
        ToShiftJis(response.body, response.converted);
        response.body.swap(response.converted);
        if (!response.checkMode) {
            if (std::optional<std::string> meta = ExtractMeta(regexp, MetaWindow(response.body))) {
                response.metaText = *meta;
                state.metaText = std::move(*meta);
            }
        }
        if (state.filterFlags != 0) {
            ApplyFilter(regexp, state.filterFlags, state.filterPattern, response.body);
            response.comparedSize = static_cast<std::int32_t>(response.body.size());
        }
        response.newDigest = Digest(response.body);
    }
    bool changed = false;
    if (response.comparedSize != state.size) {
        changed = (state.checkMethods & kCheckContentLength) != 0 && state.size != -1;
        state.size = response.comparedSize;
    }
    if (response.newDigest != state.digest) {
        state.digest = response.newDigest;
        changed = changed || (state.checkMethods & kCheckDigest) != 0;
    }
    response.decided = true;
    response.changed = changed;
    return changed;
}

std::optional<std::string> ExtractMeta(regexp::RegExp& regexp, std::string_view text) {
    regexp.SetIgnoreCase(true);
    regexp.SetGlobal(false);
    regexp.SetMultiline(false);
    regexp.SetPattern(kMetaPattern);
    regexp::MatchCollection matches;
    try {
        matches = regexp.Execute(text::AnsiToWide(text));
    } catch (const regexp::Error&) {
        return std::nullopt;
    }
    if (matches.empty() || matches.front().Value.empty()) {
        return std::nullopt;
    }
    const std::u16string& match = matches.front().Value;
    std::u16string upper = match;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    const std::size_t content = upper.find(u"CONTENT");
    if (content == std::u16string::npos) {
        return std::nullopt;
    }
    const std::size_t open = match.find(u'"', content);
    if (open == std::u16string::npos) {
        return std::nullopt;
    }
    const std::size_t close = match.find(u'"', open + 1);
    if (close == std::u16string::npos) {
        return std::nullopt;
    }
    std::u16string value = match.substr(open + 1, close - open - 1);
    // Blanks go, and with them every other control character: the data file cannot hold one,
    // so a value kept with it would differ from itself after a restart.
    std::erase_if(value, [](char16_t c) { return c <= u' '; });
    return text::WideToAnsi(value);
}

void ApplyFilter(regexp::RegExp& regexp, std::uint16_t filterFlags, std::string_view pattern,
                 std::string& body) {
    const bool remove = (filterFlags & kFilterDelete) != 0;
    const bool extract = (filterFlags & kFilterExtract) != 0;
    if (!remove && !extract) {
        return;
    }
    regexp.SetGlobal((filterFlags & kFilterGlobal) != 0);
    regexp.SetIgnoreCase((filterFlags & kFilterIgnoreCase) != 0);
    regexp.SetMultiline(false);
    regexp.SetPattern(text::AnsiToWide(pattern));
    try {
        const std::u16string wide = text::AnsiToWide(body);
        if (remove) {
            body = text::WideToAnsi(regexp.Replace(wide, u""));
            return;
        }
        std::u16string kept;
        for (const regexp::Match& match : regexp.Execute(wide)) {
            kept += match.Value;
        }
        body = text::WideToAnsi(kept);
    } catch (const regexp::Error&) {
        // An invalid pattern or a match limit: the body stays as it is.
    }
}

}  // namespace kavo::engine
