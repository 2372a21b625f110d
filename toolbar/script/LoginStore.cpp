#include "toolbar/script/LoginStore.h"

#include <optional>

#include "common/CredentialForms.h"
#include "platform/profile/Profile.h"

namespace kavo::tovel {
namespace {

constexpr std::size_t kValueBuffer = 500;  // values are read up to 499 bytes

}  // namespace

LoginEntry ReadLoginEntry(const std::filesystem::path& file, const std::string& section) {
    LoginEntry entry;
    entry.userName = profile::GetString(file, section, "Uname", "", kValueBuffer);
    if (entry.userName.empty()) {
        return entry;
    }
    // The protected form of a long password is longer than the read size of the other values;
    // cutting it would lose the whole password, so it is read without a limit.
    entry.password = common::DecodeProtectedPassword(profile::GetString(file, section, "Pass", ""));
    return entry;
}

bool WriteLoginEntry(const std::filesystem::path& file, const std::string& section,
                     const std::string& userName, const std::string& password) {
    std::string stored;
    if (!password.empty()) {
        // Never the clear password: without the user's key nothing is stored.
        stored = common::EncodeProtectedPassword(password).value_or(std::string());
    }
    return profile::WriteString(file, section, std::string("Uname"), userName) &&
           profile::WriteString(file, section, std::string("Pass"), stored);
}

}  // namespace kavo::tovel
