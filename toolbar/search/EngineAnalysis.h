#pragma once

// Learning a web site's search engine from one real request: armed from the engine menu, the
// next navigation is examined for the keyword "検索解析" (percent-encoded in one of the four
// search codes) in its query string or its form body.

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Variant.h"
#include "toolbar/search/SearchEngine.h"

namespace kavo::search {

// What the request tells about the engine: the fields of an engine without its name. `arg` has
// "#WORD#" where the keyword was and is not yet escaped for XML.
struct AnalysedEngine {
    std::string href;
    std::string arg;
    SearchCode code = SearchCode::ShiftJis;
    bool post = false;

    bool operator==(const AnalysedEngine&) const = default;
};

// The keyword as a browser sends it in each search code, indexed by the code.
std::string_view AnalysisKeyword(SearchCode code);

// Looks for the keyword forms in code order (the first form found anywhere wins, whatever its
// position), without regard to case; on a find, `arg` is `text` with that first occurrence
// replaced by "#WORD#".
bool FindAnalysisKeyword(std::string_view text, std::string& arg, SearchCode& code);

// The engine behind a request: the address's query, then the form body (a byte array, or a
// reference to a variant holding one; anything else is no body). None when the keyword is in
// neither.
std::optional<AnalysedEngine> AnalyseRequest(std::string_view url, const com::Variant& postData);

// The armed flag and what one examined navigation leads to.
class EngineAnalysis {
  public:
    enum class Outcome {
        NotArmed,
        // A "javascript:" address without the keyword: the real request usually follows it.
        StillArmed,
        Found,
        NotFound,
    };

    void Arm() { armed_ = true; }
    bool Armed() const { return armed_; }

    // Every navigation's address (CP932) and post data; `found` receives the engine on Found.
    Outcome Examine(std::string_view url, const com::Variant& postData, AnalysedEngine* found);

  private:
    bool armed_ = false;
};

}  // namespace kavo::search
