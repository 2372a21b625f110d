#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kavo::common {

// What JapaneseConverter writes; the numbers are the output selectors the suite passes around.
enum class JapaneseOutput : int {
    Iso2022Jp = 0,
    EucJp = 1,
    ShiftJis = 2,
};

// Receives the output of a conversion piece by piece, in order.
using JapaneseSink = std::function<void(std::string_view piece)>;

// Converts Japanese text among Shift_JIS, EUC-JP and ISO-2022-JP. The input may be any of them
// or ASCII, escape sequences of several kinds mixed in; the converter works out which one it
// reads as it goes. One converter serves one conversion at a time; it holds no shared state and
// any number may run on different threads. Every input, however broken, gives some output: bytes
// that make no character are dropped or copied, never read past the end.
class JapaneseConverter {
  public:
    // Converts `input` and replaces the content of `output` with the result (reusing the room
    // `output` already has).
    void Convert(std::string_view input, JapaneseOutput selector, std::string& output);
    // Converts `input` and hands the result to `sink` in pieces of some kilobytes, without
    // holding the whole result; runs that come out unchanged are handed over from `input`
    // itself.
    void Convert(std::string_view input, JapaneseOutput selector, const JapaneseSink& sink);
    [[nodiscard]] std::string Convert(std::string_view input, JapaneseOutput selector);
};

// Shortcut for one conversion with a fresh converter.
[[nodiscard]] std::string ConvertJapanese(std::string_view input, JapaneseOutput selector);

// Code page 932 to UTF-8 and back through the code-page conversion service; the text comes back
// unchanged when it cannot be converted.
[[nodiscard]] std::string ToUtf8(std::string_view cp932);
[[nodiscard]] std::string FromUtf8(std::string_view utf8);

}  // namespace kavo::common
