/*
 * Reads and writes the toolbar's settings as single keys of a profile file. Numbers go through
 * ReadNumber, which tells a usable value from a missing or malformed one, and ReadBool and ReadInt
 * then put the default in place of the latter. Reading covers more keys than "save" writes: the
 * gesture sensitivity and actions, the shortcut and the checker's switch are left out there.
 */
#include "toolbar/band/ToolBarSettings.h"

#include <charconv>
#include <optional>

#include "platform/profile/Profile.h"
#include "platform/text/AsciiText.h"

namespace kavo::tovel {
namespace {

// Enough for any number the file may hold; a longer value is junk.
constexpr std::size_t kNumberBytes = 32;

// The stored number: an optional sign and digits, spaces around them allowed; nullopt when the
// key is missing or its value is not such a number.
std::optional<long long> ReadNumber(const std::filesystem::path& file, const char* section,
                                    const char* key) {
    // Passed as the default so that a missing key can be told from a stored value; the control
    // character keeps it apart from ordinary text.
    static const std::string kMissing("\x01missing");
    const std::string value = profile::GetString(file, section, key, kMissing, kNumberBytes + 1);
    if (value == kMissing) {
        return std::nullopt;
    }
    std::string_view digits = text::TrimAscii(value);
    if (digits.empty()) {
        return std::nullopt;
    }
    // from_chars accepts a leading minus but no plus, so "+5" has to lose its sign to be read as
    // 5.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    long long number = 0;
    const char* last = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data(), last, number);
    // Both tests are needed: the error covers no digits or a number too large for long long, the
    // pointer covers trailing text, so "12abc" is refused and not read as 12.
    if (error != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return number;
}

// The default applies to an unusable value alone; a stored 2 is a number and gives false even
// where the default is true.
bool ReadBool(const std::filesystem::path& file, const char* section, const char* key,
              bool defaultValue) {
    const std::optional<long long> number = ReadNumber(file, section, key);
    return number ? *number == 1 : defaultValue;
}

// The range is checked on the long long before the cast, so 3000000000 gives the default and does
// not wrap to a negative int.
int ReadInt(const std::filesystem::path& file, const char* section, const char* key,
            int defaultValue, long long min, long long max) {
    const std::optional<long long> number = ReadNumber(file, section, key);
    return number && *number >= min && *number <= max ? static_cast<int>(*number) : defaultValue;
}

bool WriteBool(const std::filesystem::path& file, const char* section, const char* key, bool on) {
    return profile::WriteInt(file, section, key, on ? 1 : 0);
}

}  // namespace

ToolBarSettings ToolBarSettings::Read(const std::filesystem::path& file) {
    // Starts with the defaults declared in the struct; each field is then passed as its own
    // default, so they are kept in one place.
    ToolBarSettings s;
    s.autoReload = ReadBool(file, "General", "AutoReload", s.autoReload);
    s.referer = ReadBool(file, "General", "Referer", s.referer);
    s.killDialog = ReadBool(file, "General", "KillDialog", s.killDialog);
    s.denyAds = ReadBool(file, "General", "DenyAds", s.denyAds);
    s.gestures = ReadBool(file, "Mouse", "Use", s.gestures);
    s.gestureSensitivity =
        ReadInt(file, "Mouse", "Sensitivity", s.gestureSensitivity, 0, 0x7FFFFFFF);
    // The order must match GestureDirection, whose values index gestureActions: "Left" is entry 2.
    static constexpr const char* kDirections[] = {"Up", "Down", "Left", "Right"};
    for (std::size_t i = 0; i < s.gestureActions.size(); ++i) {
        s.gestureActions[i] =
            profile::GetString(file, "Mouse", kDirections[i], "NoWork", kGestureActionMaxBytes + 1);
    }
    s.comboUpdatedOnly = ReadBool(file, "ComboBox", "Filter", s.comboUpdatedOnly);
    s.comboSort = ReadInt(file, "ComboBox", "Sort", s.comboSort, 0, kComboSortOrders - 1);
    s.shortcutDouble = ReadBool(file, "Shortcut", "Double", s.shortcutDouble);
    s.shortcutKeycode = static_cast<std::uint32_t>(
        ReadInt(file, "Shortcut", "Keycode", static_cast<int>(s.shortcutKeycode), 1, 254));
    // Not read with ReadBool, because any number but 0 means on here: a stored 2 gives true, where
    // ReadBool would give false.
    const std::optional<long long> use = ReadNumber(file, "Oskel", "Use");
    s.useChecker = use ? *use != 0 : s.useChecker;
    return s;
}

bool SaveToolBarSettings(const std::filesystem::path& file, const ToolBarSettings& s) {
    bool ok = WriteBool(file, "General", "AutoReload", s.autoReload);
    // The write stands left of "&& ok" so that it still runs after an earlier key has failed; the
    // other way round, the first failure would skip the rest.
    ok = WriteBool(file, "General", "Referer", s.referer) && ok;
    ok = WriteBool(file, "General", "KillDialog", s.killDialog) && ok;
    ok = WriteBool(file, "Mouse", "Use", s.gestures) && ok;
    ok = WriteBool(file, "ComboBox", "Filter", s.comboUpdatedOnly) && ok;
    ok = profile::WriteInt(file, "ComboBox", "Sort", s.comboSort) && ok;
    ok = WriteBool(file, "General", "DenyAds", s.denyAds) && ok;
    return ok;
}

bool WriteReferer(const std::filesystem::path& file, bool on) {
    return WriteBool(file, "General", "Referer", on);
}

bool WriteKillDialog(const std::filesystem::path& file, bool on) {
    return WriteBool(file, "General", "KillDialog", on);
}

bool WriteDenyAds(const std::filesystem::path& file, bool on) {
    return WriteBool(file, "General", "DenyAds", on);
}

bool WriteUseChecker(const std::filesystem::path& file, bool on) {
    return WriteBool(file, "Oskel", "Use", on);
}

}  // namespace kavo::tovel
