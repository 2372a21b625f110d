/*
 * Keeps registry keys and values in one text file per hive and gives callers handles that hold
 * only a hive and a path. Reads and changes parse the hive file afresh instead of caching it.
 * Reads go through Load without taking the lock, while changes go through Mutate, which locks,
 * loads, edits and writes back. Callers' text is CP932 and the document's is UTF-8, so names and
 * paths pass NameText or InternalPath before they reach a HiveDocument, and results are converted
 * on the way out.
 */
#include "platform/registry/Registry.h"

#include "platform/file/AtomicFile.h"
#include "platform/file/FileLock.h"
#include "platform/file/PlatformDir.h"
#include "platform/registry/Codec.h"
#include "platform/registry/HiveFile.h"
#include "platform/text/AsciiText.h"

#include <functional>
#include <system_error>

namespace kavo::registry {
namespace {

using detail::HiveDocument;
using detail::HiveSection;
using detail::HiveValue;

// A key or value name in UTF-8; nullopt when it is not valid CP932 or holds a control character
// (a line break in a name would start a new line of the hive file).
std::optional<std::string> NameText(const std::string& cp932) {
    // The test can run on raw bytes because the second byte of a CP932 double-byte character is at
    // least 0x40 and never 0x7F, so it is not mistaken for a control character.
    for (unsigned char c : cp932)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return detail::Cp932ToUtf8(cp932);
}

// The key path in UTF-8 with empty components dropped; nullopt when it is not a valid name.
std::optional<std::string> InternalPath(const std::string& cp932) {
    // Conversion has to come before the split: in CP932 the second byte of a character can be
    // 0x5C, the backslash, while in UTF-8 that byte is always a real backslash.
    auto utf8 = NameText(cp932);
    if (!utf8)
        return std::nullopt;
    std::string out;
    size_t start = 0;
    while (start <= utf8->size()) {
        size_t end = utf8->find('\\', start);
        if (end == std::string::npos)
            end = utf8->size();
        if (end > start) {
            if (!out.empty())
                out += '\\';
            out.append(*utf8, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

// Doubled backslashes at the seam need no care, since InternalPath drops empty components later.
// An empty `sub` names the base key itself.
std::string JoinPath(const std::string& base, const std::string& sub) {
    if (base.empty())
        return sub;
    if (sub.empty())
        return base;
    return base + "\\" + sub;
}

// A machine hive that was never written holds what installing the platform put there: the
// browser's version, which programs check before they install themselves into the browser.
HiveDocument InstalledMachine() {
    // This document exists only in memory. The first successful change to the machine hive writes
    // it out together with that change, because Mutate starts from Load.
    HiveDocument doc = HiveDocument::Parse(Hive::LocalMachine, std::string());
    detail::HiveEntry version;
    version.isValue = true;
    version.value.name = "Version";
    version.value.kind = ValueKind::String;
    version.value.text = kInstalledBrowserVersion;
    doc.Ensure(kInstalledBrowserKey).entries.push_back(version);
    return doc;
}

HiveDocument Load(Hive hive) {
    const std::filesystem::path path = HiveFile(hive);
    std::error_code ec;
    // Only a file known to be missing gets the installed content. If the existence check itself
    // fails, `ec` is set and the ordinary read is tried instead.
    if (hive == Hive::LocalMachine && !std::filesystem::exists(path, ec) && !ec) {
        return InstalledMachine();
    }
    auto bytes = file::ReadWholeFile(path);
    return HiveDocument::Parse(hive, bytes ? *bytes : std::string());
}

// Locks the hive file, re-reads it, lets `change` edit it and writes it back when `change`
// answers true. Returns what `change` answered, or false when the file could not be written.
bool Mutate(Hive hive, const std::function<bool(HiveDocument&)>& change) {
    const auto path = HiveFile(hive);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The lock has to be taken before Load and held past the write; otherwise a change another
    // process makes in between would be overwritten by this older copy.
    file::FileLock lock(path, file::FileLock::Mode::Exclusive);
    HiveDocument doc = Load(hive);
    // A false answer leaves the file as it is, so a missing key or value causes no rewrite.
    if (!change(doc))
        return false;
    return file::WriteFileAtomically(path, doc.Serialize());
}

// Applies `edit` to the value block of an existing key.
bool MutateKey(Hive hive, const std::string& cp932Path,
               const std::function<bool(HiveSection&)>& edit) {
    auto path = InternalPath(cp932Path);
    if (!path)
        return false;
    return Mutate(hive, [&](HiveDocument& doc) {
        // Exists is tested first because Ensure would create the key. Ensure is still needed
        // afterwards: a key that exists only through a deeper block has no block of its own to
        // hold values.
        if (!doc.Exists(*path))
            return false;
        return edit(doc.Ensure(*path));
    });
}

// Reads the value `name` of an existing key.
std::optional<HiveValue> ReadValue(Hive hive, const std::string& cp932Path,
                                   const std::string& name) {
    auto path = InternalPath(cp932Path);
    auto utf8Name = NameText(name);
    if (!path || !utf8Name)
        return std::nullopt;
    HiveDocument doc = Load(hive);
    const HiveSection* section = doc.Find(*path);
    // A key that exists only through a deeper block ends here too, as it has no values.
    if (!section)
        return std::nullopt;
    const HiveValue* value = detail::FindValue(*section, *utf8Name);
    if (!value)
        return std::nullopt;
    // Returned as a copy, because `value` points into `doc`, which ends with this function.
    return *value;
}

bool WriteValue(Hive hive, const std::string& cp932Path, const std::string& name, HiveValue value) {
    auto utf8Name = NameText(name);
    if (!utf8Name)
        return false;
    value.name = *utf8Name;
    return MutateKey(hive, cp932Path, [&](HiveSection& section) {
        if (HiveValue* existing = detail::FindValue(section, *utf8Name)) {
            // The stored spelling wins: writing "version" over "Version" replaces the data and
            // keeps "Version". Assigning the whole HiveValue also clears the fields of the former
            // kind.
            value.name = existing->name;
            *existing = std::move(value);
        } else {
            detail::HiveEntry entry;
            entry.isValue = true;
            entry.value = std::move(value);
            section.entries.push_back(std::move(entry));
        }
        return true;
    });
}

std::vector<std::string> ToCp932(const std::vector<std::string>& utf8) {
    std::vector<std::string> out;
    for (const auto& s : utf8)
        if (auto converted = detail::Utf8ToCp932(s))  // names CP932 cannot hold are left out
            out.push_back(std::move(*converted));
    return out;
}

}  // namespace

const char* HiveName(Hive hive) {
    switch (hive) {
        case Hive::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case Hive::CurrentUser:
            return "HKEY_CURRENT_USER";
        case Hive::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    // Reached only by a value outside the enumerators, since each of them has a case above.
    return "HKEY_CLASSES_ROOT";
}

std::filesystem::path HiveFile(Hive hive, const std::filesystem::path& folder) {
    return folder / (std::string(HiveName(hive)) + ".reg");
}

std::filesystem::path HiveFile(Hive hive) {
    return HiveFile(hive, file::PlatformDir());
}

Key Key::Open(Hive hive, const std::string& path) {
    auto internal = InternalPath(path);
    if (!internal || !Load(hive).Exists(*internal))
        return Key();
    // The handle keeps the path as given, in CP932; later operations normalise it again.
    return Key(hive, path);
}

Key Key::Create(Hive hive, const std::string& path) {
    auto internal = InternalPath(path);
    if (!internal)
        return Key();
    // The root, or a key with its own block, is opened without locking or writing. Find, not
    // Exists, is asked so that a key known only through a deeper block goes on to Ensure and gets
    // its own block.
    if (Load(hive).Find(*internal) || internal->empty())
        return Key(hive, path);
    bool ok = Mutate(hive, [&](HiveDocument& doc) {
        doc.Ensure(*internal);
        return true;
    });
    return ok ? Key(hive, path) : Key();
}

Key Key::OpenSubkey(const std::string& subpath) const {
    return valid_ ? Open(hive_, JoinPath(path_, subpath)) : Key();
}

Key Key::CreateSubkey(const std::string& subpath) const {
    return valid_ ? Create(hive_, JoinPath(path_, subpath)) : Key();
}

std::optional<std::string> Key::GetString(const std::string& name) const {
    if (!valid_)
        return std::nullopt;
    auto value = ReadValue(hive_, path_, name);
    if (!value || value->kind != ValueKind::String)
        return std::nullopt;
    return detail::Utf8ToCp932(value->text);
}

std::optional<std::string> Key::GetString(const std::string& name, std::size_t bufferBytes) const {
    auto text = GetString(name);
    // Sizes count CP932 bytes, not characters: "abc" needs a `bufferBytes` of at least 4.
    if (!text || text->size() + 1 > bufferBytes)
        return std::nullopt;
    return text;
}

std::optional<uint32_t> Key::GetDword(const std::string& name) const {
    if (!valid_)
        return std::nullopt;
    auto value = ReadValue(hive_, path_, name);
    if (!value)
        return std::nullopt;
    if (value->kind == ValueKind::Dword)
        return value->dword;
    if (value->kind == ValueKind::Binary && value->bytes.size() == 4) {
        const auto& b = value->bytes;
        // The bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift, because
        // shifting a top byte of 0x80 or more as an int would run into the sign bit.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Key::GetBinary(const std::string& name) const {
    if (!valid_)
        return std::nullopt;
    auto value = ReadValue(hive_, path_, name);
    if (!value || value->kind != ValueKind::Binary)
        return std::nullopt;
    return value->bytes;
}

std::optional<ValueKind> Key::GetKind(const std::string& name) const {
    if (!valid_)
        return std::nullopt;
    auto value = ReadValue(hive_, path_, name);
    if (!value)
        return std::nullopt;
    return value->kind;
}

bool Key::SetString(const std::string& name, const std::string& value) const {
    if (!valid_)
        return false;
    // Data is checked only for conversion; the control characters that NameText refuses in names
    // are allowed here.
    auto utf8 = detail::Cp932ToUtf8(value);
    if (!utf8)
        return false;
    HiveValue v;
    v.kind = ValueKind::String;
    v.text = std::move(*utf8);
    return WriteValue(hive_, path_, name, std::move(v));
}

bool Key::SetDword(const std::string& name, uint32_t value) const {
    if (!valid_)
        return false;
    HiveValue v;
    v.kind = ValueKind::Dword;
    v.dword = value;
    return WriteValue(hive_, path_, name, std::move(v));
}

bool Key::SetBinary(const std::string& name, const std::vector<uint8_t>& bytes) const {
    if (!valid_)
        return false;
    HiveValue v;
    v.kind = ValueKind::Binary;
    v.bytes = bytes;
    return WriteValue(hive_, path_, name, std::move(v));
}

bool Key::DeleteValue(const std::string& name) const {
    if (!valid_)
        return false;
    auto utf8Name = NameText(name);
    if (!utf8Name)
        return false;
    return MutateKey(hive_, path_, [&](HiveSection& section) {
        // Every entry of that name goes, so duplicates in a hand-edited file disappear together,
        // while lines kept verbatim stay. Erasing nothing answers false.
        return std::erase_if(section.entries, [&](const detail::HiveEntry& e) {
                   return e.isValue && text::EqualsNoCaseAscii(e.value.name, *utf8Name);
               }) > 0;
    });
}

std::vector<std::string> Key::SubkeyNames() const {
    auto path = valid_ ? InternalPath(path_) : std::nullopt;
    if (!path)
        return {};
    return ToCp932(Load(hive_).Children(*path));
}

std::vector<std::string> Key::ValueNames() const {
    auto path = valid_ ? InternalPath(path_) : std::nullopt;
    if (!path)
        return {};
    // The document needs a name of its own because `section` points into it.
    HiveDocument doc = Load(hive_);
    const HiveSection* section = doc.Find(*path);
    if (!section)
        return {};
    std::vector<std::string> names;
    for (const auto& e : section->entries)
        if (e.isValue)
            names.push_back(e.value.name);
    return ToCp932(names);
}

bool Key::DeleteTree(const std::string& subpath) const {
    auto path = valid_ ? InternalPath(JoinPath(path_, subpath)) : std::nullopt;
    if (!path)
        return false;
    return Mutate(hive_, [&](HiveDocument& doc) { return doc.RemoveTree(*path); });
}

// valid() records only that the key was found or made when the handle was obtained; this asks the
// file again.
bool Key::Exists() const {
    auto path = valid_ ? InternalPath(path_) : std::nullopt;
    return path && Load(hive_).Exists(*path);
}

}  // namespace kavo::registry
