/*
 * Each call stands alone: it loads the file into a fresh IniDocument, does one lookup or edit, and
 * keeps nothing in memory afterwards. Reads go straight from Load to the document and take no lock
 * here. Writes all pass through WriteString, which checks the names first, then locks, loads,
 * edits and replaces the file.
 */
#include "platform/profile/Profile.h"

#include "platform/file/AtomicFile.h"
#include "platform/file/FileLock.h"
#include "platform/profile/IniDocument.h"
#include "platform/text/AsciiText.h"

#include <climits>

namespace kavo::profile {
namespace {

using detail::IniDocument;

// When no bytes can be had the document is simply empty, so lookups fall back to their defaults
// and a write starts from nothing.
IniDocument Load(const std::filesystem::path& file) {
    auto bytes = file::ReadWholeFile(file);
    return IniDocument::Parse(bytes ? *bytes : std::string());
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Cuts `text` to at most `maxBytes` bytes, never between the two bytes of a CP932 character.
std::string CutToFit(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // The scan has to start at the front, because a second byte can have the same value as a first
    // byte. With bytes 41 82 A0 and maxBytes 2, i reaches 1, the pair would end at 3, and only 41
    // is kept.
    std::size_t i = 0;
    while (i < maxBytes) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t width = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return text.substr(0, i);
}

}  // namespace

std::string GetString(const std::filesystem::path& file, const std::string& section,
                      const std::string& key, const std::string& defaultValue,
                      std::optional<std::size_t> bufferBytes) {
    std::string value = Load(file).Get(section, key).value_or(defaultValue);
    // One byte is set aside for the terminator; zero is handled apart because the unsigned
    // subtraction would wrap.
    if (bufferBytes)
        value = CutToFit(value, *bufferBytes == 0 ? 0 : *bufferBytes - 1);
    return value;
}

int GetInt(const std::filesystem::path& file, const std::string& section, const std::string& key,
           int defaultValue) {
    auto value = Load(file).Get(section, key);
    if (!value)
        return defaultValue;
    std::string_view s = *value;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long number = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        // The cap is one above INT_MAX so that "-2147483648" still reaches INT_MIN after negation;
        // a positive number at the cap is lowered to INT_MAX below.
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1;  // saturate, never overflow
    }
    if (negative)
        number = -number;
    if (number > INT_MAX)
        number = INT_MAX;
    return static_cast<int>(number);
}

bool WriteString(const std::filesystem::path& file, const std::string& section,
                 const std::optional<std::string>& key, const std::optional<std::string>& value) {
    std::string_view sectionName = text::TrimAscii(section);
    if (HasLineBreak(section) || sectionName.find(']') != std::string_view::npos)
        return false;
    if (key) {
        std::string_view keyName = text::TrimAscii(*key);
        // A leading ';' would read back as a comment and a leading '[' as a section line.
        if (keyName.empty() || HasLineBreak(*key) || keyName.find('=') != std::string_view::npos ||
            keyName.front() == ';' || keyName.front() == '[')
            return false;
        if (value && HasLineBreak(*value))
            return false;
    }

    // The lock must come before Load and last through the replacement; otherwise two writers could
    // start from the same text and the later one would drop the other's change.
    file::FileLock lock(file, file::FileLock::Mode::Exclusive);
    IniDocument doc = Load(file);
    if (!key) {
        if (!doc.RemoveSection(section))
            return true;  // nothing to delete
    } else if (!value) {
        if (!doc.RemoveKey(section, *key))
            return true;
    } else {
        doc.Set(section, *key, *value);
    }
    return file::WriteFileAtomically(file, doc.Serialize());
}

bool WriteInt(const std::filesystem::path& file, const std::string& section, const std::string& key,
              int value) {
    return WriteString(file, section, key, std::to_string(value));
}

std::vector<std::string> SectionNames(const std::filesystem::path& file,
                                      std::optional<std::size_t> bufferBytes) {
    std::vector<std::string> names = Load(file).Sections();
    if (!bufferBytes)
        return names;
    std::vector<std::string> fitting;
    std::size_t used = 1;  // the list's final zero byte
    for (auto& name : names) {
        // Names "ab" and "cde" need 1 + 3 + 4 = 8 bytes, so a limit of 7 returns only "ab". The
        // loop stops at the first name that does not fit, even if a later one is shorter.
        used += name.size() + 1;
        if (used > *bufferBytes)
            break;
        fitting.push_back(std::move(name));
    }
    return fitting;
}

std::vector<std::string> KeyNames(const std::filesystem::path& file, const std::string& section) {
    return Load(file).Keys(section);
}

}  // namespace kavo::profile
