#pragma once

// The login data of scripts: one section of "Password.ini" per site, with the user name
// ("Uname") and the password in its protected form ("Pass").

#include <filesystem>
#include <string>

namespace kavo::tovel {

// Names and passwords are CP932 bytes.
struct LoginEntry {
    std::string userName;  // empty: nothing stored
    std::string password;  // empty: no password stored (or one this user cannot open)
};

// The entry of `section`; empty fields for a missing file, section or key. The user name is read
// up to 499 bytes; the password's stored form is read whole, however long it is.
LoginEntry ReadLoginEntry(const std::filesystem::path& file, const std::string& section);
// Writes `Uname` and `Pass` (the password protected; an empty password, or one that cannot be
// protected, as an empty value). False when the file cannot be written.
[[nodiscard]] bool WriteLoginEntry(const std::filesystem::path& file, const std::string& section,
                                   const std::string& userName, const std::string& password);

}  // namespace kavo::tovel
