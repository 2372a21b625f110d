/*
 * Finds a known keyword in a navigation's query or form body and turns the request into an engine
 * description. While armed, Examine hands the request to AnalyseRequest, which searches the query
 * first and then the bytes from PostBody. A find or an ordinary miss disarms it, so Arm must be
 * called again before another request is examined.
 */
#include "toolbar/search/EngineAnalysis.h"

#include <array>

#include "platform/com/SafeArray.h"
#include "platform/text/AsciiText.h"
#include "platform/text/MbcsString.h"

namespace kavo::search {
namespace {

// The order must match the SearchCode values, since indexes are cast to codes and back.
constexpr std::array<std::string_view, 4> kKeywords = {
    "%8C%9F%8D%F5%89%F0%90%CD",
    "%E6%A4%9C%E7%B4%A2%E8%A7%A3%E6%9E%90",
    "%B8%A1%BA%F7%B2%F2%C0%CF",
    "%1B%24B8%21%3Aw2r@O%1B%28B",
};

// Byte by byte, ASCII letters without regard to case: the keywords are escaped ASCII text.
std::size_t FindIgnoreCase(std::string_view text, std::string_view what) {
    // Adding on the left avoids an unsigned wrap when the text is shorter than the keyword.
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
        if (kavo::text::StartsWithNoCaseAscii(text.substr(i), what)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The body as the browser handed it, up to its first zero byte (the form text ends there). The
// browser passes a reference to the array; the toolbar's event sink hands on what it refers to.
std::optional<std::string> PostBody(const com::Variant& postData) {
    const com::Variant* value = postData.IsByRef() ? postData.RefValue() : &postData;
    const com::SafeArray* array = value != nullptr ? value->ArrayValue() : nullptr;
    if (array == nullptr) {
        return std::nullopt;
    }
    const std::string_view bytes = array->View();
    // Without a zero byte, find gives npos and substr keeps the whole body.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

}  // namespace

std::string_view AnalysisKeyword(SearchCode code) {
    const auto index = static_cast<std::size_t>(code);
    return index < kKeywords.size() ? kKeywords[index] : kKeywords[0];
}

bool FindAnalysisKeyword(std::string_view text, std::string& arg, SearchCode& code) {
    for (std::size_t i = 0; i < kKeywords.size(); ++i) {
        const std::size_t at = FindIgnoreCase(text, kKeywords[i]);
        if (at != std::string_view::npos) {
            // For example, "q=%8c%9f%8d%f5%89%f0%90%cd&n=10" becomes "q=#WORD#&n=10" with code 0.
            arg = std::string(text.substr(0, at)) + "#WORD#" +
                  std::string(text.substr(at + kKeywords[i].size()));
            code = static_cast<SearchCode>(i);
            return true;
        }
    }
    return false;
}

std::optional<AnalysedEngine> AnalyseRequest(std::string_view url, const com::Variant& postData) {
    AnalysedEngine engine;
    const std::size_t question = url.find('?');
    engine.href = std::string(url.substr(0, question));
    // The npos test matters: npos + 1 wraps to 0, which would search the whole address as a query.
    if (question != std::string_view::npos &&
        FindAnalysisKeyword(url.substr(question + 1), engine.arg, engine.code)) {
        return engine;
    }
    if (const std::optional<std::string> body = PostBody(postData)) {
        // Set only once the query has failed, so a request with a body but its keyword in the
        // query keeps post false.
        engine.post = true;
        if (FindAnalysisKeyword(*body, engine.arg, engine.code)) {
            return engine;
        }
    }
    return std::nullopt;
}

EngineAnalysis::Outcome EngineAnalysis::Examine(std::string_view url, const com::Variant& postData,
                                                AnalysedEngine* found) {
    if (!armed_) {
        return Outcome::NotArmed;
    }
    if (std::optional<AnalysedEngine> engine = AnalyseRequest(url, postData)) {
        armed_ = false;
        if (found != nullptr) {
            *found = std::move(*engine);
        }
        return Outcome::Found;
    }
    // Tested after the search, so a script address that holds the keyword still counts as found.
    if (text::StartsWithIgnoreCase(url, "javascript:")) {
        return Outcome::StillArmed;
    }
    armed_ = false;
    return Outcome::NotFound;
}

}  // namespace kavo::search
