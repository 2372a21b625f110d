/*
 * Searches and replaces in UTF-16 text with PCRE2's 16-bit library. The property setters only
 * store values; Execute, Replace and Test call Compile first, which reuses the last compiled
 * pattern or builds a new one. Compiled owns the PCRE2 objects, and each match writes its offsets
 * into the same matchData, so Span has to be read before the next match runs. ForEach keeps to
 * that order by calling back after each match, and Execute and Replace collect their results
 * inside the callback.
 */
#include "platform/regexp/RegExp.h"

// Must come before pcre2.h, because it makes the unsuffixed PCRE2 names mean the 16-bit functions
// and types.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <utility>

#include "platform/text/Unicode.h"

namespace kavo::regexp {

namespace {

// Widens each char on its own, which is right only for ASCII such as the digits of std::to_string.
std::u16string Ascii(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

std::u16string Pcre2Message(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    // Negative when PCRE2 does not know the code or the message does not fit; the bare number is
    // reported then.
    if (n < 0) {
        return u"error " + Ascii(std::to_string(code));
    }
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
}

PCRE2_SPTR Subject(std::u16string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

// One piece of a parsed replacement text: literal text, or a group (0 = the whole match).
struct ReplacementPart {
    std::u16string literal;
    // -1 marks a literal part; 0 and up is a group to copy from the match.
    int group = -1;
};

// Literals and groups alternate, beginning and ending with a literal that may be empty, so
// parts.back() can take the next character at any time. "a$1b" with one group becomes "a", group
// 1, "b". Only one digit is read: "$12" is group 1 followed by a literal "2".
std::vector<ReplacementPart> ParseReplacement(std::u16string_view replacement,
                                              std::uint32_t captureCount) {
    std::vector<ReplacementPart> parts(1);
    auto addGroup = [&parts](int group) {
        parts.push_back(ReplacementPart{{}, group});
        parts.emplace_back();
    };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        // The zero stands for the end of the text and fits none of the "$" forms, so a final "$"
        // stays literal.
        const char16_t next = i + 1 < replacement.size() ? replacement[i + 1] : u'\0';
        if (c == u'$' && next == u'$') {
            parts.back().literal.push_back(u'$');
            ++i;
        } else if (c == u'$' && next == u'&') {
            addGroup(0);
            ++i;
        } else if (c == u'$' && next >= u'1' && next <= u'9' &&
                   static_cast<std::uint32_t>(next - u'0') <= captureCount) {
            addGroup(next - u'0');
            ++i;
        } else {
            parts.back().literal.push_back(c);
        }
    }
    return parts;
}

}  // namespace

// what() carries the UTF-8 form for generic handlers, while Description() keeps the UTF-16 text.
Error::Error(const std::u16string& description)
    : std::runtime_error(text::Utf16ToUtf8(description)), description_(description) {}

// One compiled pattern with its match scratch space and the settings it was built from, which
// Compile compares. It frees raw PCRE2 pointers, so it must not be copied.
struct RegExp::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    std::uint32_t captureCount = 0;
    // What the code was compiled from.
    std::u16string pattern;
    bool ignoreCase = false;
    bool multiline = false;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        // The PCRE2 free functions ignore null, so an object that Compile abandons halfway is
        // released here too.
        pcre2_match_data_free(matchData);
        pcre2_match_context_free(matchContext);
        pcre2_jit_stack_free(jitStack);
        pcre2_code_free(code);
    }

    // Matches from `start`; false when there is no match, Error on every other failure.
    bool MatchAt(std::u16string_view text, std::size_t start) {
        // The whole text is passed along with an offset, not a shortened view, so "^", \b and
        // lookbehind still see what precedes `start`.
        int rc = pcre2_match(code, Subject(text), text.size(), start, 0, matchData, matchContext);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // The interpreter keeps its backtracking on the heap, bounded by the heap limit.
            rc = pcre2_match(code, Subject(text), text.size(), start, PCRE2_NO_JIT, matchData,
                             matchContext);
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            return false;
        }
        if (rc < 0) {
            throw Error(u"Regular expression match failed: " + Pcre2Message(rc));
        }
        return true;
    }

    std::pair<std::size_t, std::size_t> Span(int group) const {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData);
        const PCRE2_SIZE s = ov[2 * group];
        const PCRE2_SIZE e = ov[2 * group + 1];
        // An unset group becomes an empty span at 0, which is a valid range in any text, so
        // callers can take the substring without a check.
        if (s == PCRE2_UNSET || e == PCRE2_UNSET || e < s) {
            return {0, 0};
        }
        return {s, e};
    }

    // Calls `onMatch(start, end)` for the first match, or for every match with `global`.
    template <typename F>
    void ForEach(std::u16string_view text, bool global, F&& onMatch) {
        std::size_t start = 0;
        // start may equal the text size, so that a pattern such as "x*" can match empty at the end
        // or in an empty text.
        while (start <= text.size() && MatchAt(text, start)) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData);
            const std::size_t s = ov[0];
            const std::size_t e = ov[1] < ov[0] ? ov[0] : ov[1];  // \K can put the end first
            onMatch(s, e);
            if (!global) {
                break;
            }
            if (e > s) {
                start = e;
                continue;
            }
            // An empty match: go on one character further (a surrogate pair is one character).
            if (e >= text.size()) {
                break;
            }
            const bool pair = text[e] >= 0xD800 && text[e] <= 0xDBFF && e + 1 < text.size() &&
                              text[e + 1] >= 0xDC00 && text[e + 1] <= 0xDFFF;
            // With "x*" on "ab" the empty matches are at 0, 1 and 2. Without this step the same
            // empty match would be found forever.
            start = e + (pair ? 2 : 1);
        }
    }
};

RegExp::RegExp(Limits limits) : limits_(limits) {}
RegExp::~RegExp() = default;
RegExp::RegExp(RegExp&&) noexcept = default;
RegExp& RegExp::operator=(RegExp&&) noexcept = default;

void RegExp::SetPattern(std::u16string_view pattern) {
    pattern_ = std::u16string(pattern);
}
void RegExp::SetIgnoreCase(bool on) noexcept {
    ignoreCase_ = on;
}
void RegExp::SetMultiline(bool on) noexcept {
    multiline_ = on;
}

RegExp::Compiled& RegExp::Compile() {
    // global_ is not compared, since it only decides how often ForEach loops and does not affect
    // the compiled code.
    if (compiled_ && compiled_->pattern == pattern_ && compiled_->ignoreCase == ignoreCase_ &&
        compiled_->multiline == multiline_) {
        return *compiled_;
    }
    auto compiled = std::make_unique<Compiled>();
    compiled->pattern = pattern_;
    compiled->ignoreCase = ignoreCase_;
    compiled->multiline = multiline_;
    // Callers switch patterns on one object; the JIT stack outlives each compiled pattern.
    if (compiled_) {
        // This has to happen before the reset below, whose destructor would otherwise free the
        // stack.
        std::swap(compiled->jitStack, compiled_->jitStack);
    }
    // The old pattern goes before the new one is tried. If compiling throws, compiled_ stays
    // empty, and the next call compiles and reports the error again instead of matching with a
    // stale pattern.
    compiled_.reset();
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (cc == nullptr) {
        throw Error(u"Out of memory");
    }
    // LF alone ends a line, so "." matches CR; "$" only at the very end unless multiline.
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                            PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                            PCRE2_NEVER_BACKSLASH_C | PCRE2_DOLLAR_ENDONLY;
    if (ignoreCase_) {
        options |= PCRE2_CASELESS;
    }
    if (multiline_) {
        options |= PCRE2_MULTILINE;
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                   options, &errorCode, &errorOffset, cc);
    pcre2_compile_context_free(cc);
    if (compiled->code == nullptr) {
        throw Error(u"Syntax error in regular expression at offset " +
                    Ascii(std::to_string(errorOffset)) + u": " + Pcre2Message(errorCode));
    }
    // Without the JIT (unsupported here, or out of executable memory) the interpreter runs.
    const bool jit = pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE) == 0;
    // The stack starts at 32 KiB and may grow to jitStackBytes. If it cannot be created, none is
    // assigned and the JIT code uses its small default stack.
    if (jit && compiled->jitStack == nullptr) {
        compiled->jitStack = pcre2_jit_stack_create(32 * 1024, limits_.jitStackBytes, nullptr);
    }
    compiled->matchContext = pcre2_match_context_create(nullptr);
    compiled->matchData = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    if (compiled->matchContext == nullptr || compiled->matchData == nullptr) {
        throw Error(u"Out of memory");
    }
    if (jit && compiled->jitStack != nullptr) {
        // The match context is new for each compiled pattern, so even a stack taken over from the
        // previous one has to be assigned again.
        pcre2_jit_stack_assign(compiled->matchContext, nullptr, compiled->jitStack);
    }
    pcre2_set_match_limit(compiled->matchContext, limits_.matchLimit);
    pcre2_set_heap_limit(compiled->matchContext, limits_.heapLimitKiB);
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &compiled->captureCount);
    // Stored only once it is complete, so the early return above never hands out a half-built
    // object.
    compiled_ = std::move(compiled);
    return *compiled_;
}

MatchCollection RegExp::Execute(std::u16string_view text) {
    Compiled& c = Compile();
    MatchCollection matches;
    c.ForEach(text, global_, [&](std::size_t s, std::size_t e) {
        Match m;
        m.FirstIndex = s;
        m.Length = e - s;
        m.Value = std::u16string(text.substr(s, e - s));
        m.SubMatches.reserve(c.captureCount);
        // Each match gets captureCount entries, whether or not a group took part: "(a)|(b)" on "b"
        // yields an empty string and "b".
        for (std::uint32_t g = 1; g <= c.captureCount; ++g) {
            const auto [gs, ge] = c.Span(static_cast<int>(g));
            m.SubMatches.emplace_back(text.substr(gs, ge - gs));
        }
        matches.push_back(std::move(m));
    });
    return matches;
}

std::u16string RegExp::Replace(std::u16string_view text, std::u16string_view replacement) {
    Compiled& c = Compile();
    const std::vector<ReplacementPart> parts = ParseReplacement(replacement, c.captureCount);
    std::u16string result;
    result.reserve(text.size());
    // End of the last replaced match in `text`; what lies between it and the next match is copied
    // unchanged. Replacing "\d" by "<$&>" in "a1b2" with global on gives "a<1>b<2>".
    std::size_t copied = 0;
    c.ForEach(text, global_, [&](std::size_t s, std::size_t e) {
        // The subtraction below is unsigned, so a start before `copied` would wrap to a huge
        // length.
        s = s < copied ? copied : s;
        result.append(text, copied, s - copied);
        for (const ReplacementPart& part : parts) {
            if (part.group < 0) {
                result += part.literal;
            } else {
                const auto [gs, ge] = c.Span(part.group);
                result.append(text, gs, ge - gs);
            }
        }
        copied = e;
    });
    // Adds the tail after the last match, or the whole text when nothing matched.
    result.append(text, copied);
    return result;
}

// Ignores global_ and starts at 0 on each call, so no position carries over between calls.
bool RegExp::Test(std::u16string_view text) {
    return Compile().MatchAt(text, 0);
}

std::unique_ptr<RegExp> CreateRegExp(Limits limits) {
    return std::make_unique<RegExp>(limits);
}

}  // namespace kavo::regexp
