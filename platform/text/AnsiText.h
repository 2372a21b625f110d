#pragma once

#include <string>
#include <string_view>

class QString;

namespace kavo::text {

// The suite's ANSI code page is CP932 (Windows Shift_JIS). glibc's "SHIFT_JIS" is not used: it
// decodes "\" and "~" as U+00A5 and U+203E, which breaks paths and URLs such as "/~user/".

// CP932 bytes to UTF-16. Never fails: a byte or pair that CP932 does not define, and a lead byte
// cut off at the end of the text, become U+FFFD; a lead byte whose second byte is not a valid
// trail gives U+FFFD and the second byte is read again on its own (so ASCII after a broken lead
// byte survives).
[[nodiscard]] std::u16string AnsiToWide(std::string_view ansi);

// UTF-16 to CP932 bytes. Never fails: characters CP932 cannot hold (and unpaired surrogates)
// become "?", as the ANSI conversion of the platform does with its default character.
[[nodiscard]] std::string WideToAnsi(std::u16string_view wide);

// The same conversions for Qt strings (widgets, file names, settings shown to the user).
[[nodiscard]] QString AnsiToQString(std::string_view ansi);
[[nodiscard]] std::string QStringToAnsi(const QString& text);

// CP932 to UTF-8 and back. nullopt-free forms: the text is returned unchanged when it is not
// valid in the source encoding (a broken byte sequence); characters that CP932 cannot hold become
// "?" on the way from UTF-8.
[[nodiscard]] std::string ToUtf8(std::string_view cp932);
[[nodiscard]] std::string FromUtf8(std::string_view utf8);

// The same conversions reporting failure instead of returning the input.
[[nodiscard]] bool TryToUtf8(std::string_view cp932, std::string& utf8);
[[nodiscard]] bool TryFromUtf8(std::string_view utf8, std::string& cp932);

}  // namespace kavo::text
