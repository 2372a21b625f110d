#include <gtest/gtest.h>

#include "platform/protect/DataProtector.h"
#include "server/engine/CredentialForms.h"
#include "tests/support/TestEnvironment.h"

namespace kavo::engine {
namespace {

TEST(CredentialForms, ComplementHex) {
    EXPECT_EQ(EncodeComplementHex("AB"), "bebd");
    EXPECT_EQ(EncodeComplementHex(""), "");
    EXPECT_EQ(EncodeComplementHex(std::string("\x00\xff\x95\x5c", 4)), "ff006aa3");
    const std::pair<const char*, std::string> reads[] = {
        {"bebd", "AB"}, {"BEBD", "AB"}, {"ff006aa3", std::string("\x00\xff\x95\x5c", 4)},
        {"beb", ""},    {"", ""},       {"bexd", ""},
        {"  bebd", ""},
    };
    for (const auto& [stored, bytes] : reads) {
        EXPECT_EQ(DecodeComplementHex(stored), bytes) << stored;
    }
}

TEST(CredentialForms, PasswordsAreStoredProtectedAndTheHexFormIsStillRead) {
    const std::string password = "s3cret\x95\x5c~";
    std::optional<std::string> stored = EncodeProtectedPassword(password);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("s3cret"), std::string::npos);
    EXPECT_FALSE(IsComplementHex(*stored));
    EXPECT_EQ(DecodeProtectedPassword(*stored), password);
    EXPECT_EQ(EncodeProtectedPassword(""), std::string());

    EXPECT_EQ(DecodeProtectedPassword(EncodeComplementHex("old")), "old");
    EXPECT_EQ(DecodeProtectedPassword("abc"), "");  // odd hex
    EXPECT_EQ(DecodeProtectedPassword("not a stored value"), "");
    std::string damaged = *stored;
    damaged.back() = damaged.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(DecodeProtectedPassword(damaged), "");
}

TEST(CredentialForms, AnotherUsersPasswordReadsEmpty) {
    const protect::DataProtector other(test::MakeTempDir("otherkey") / "protect.key");
    std::optional<std::string> sealed = other.Protect("theirs");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(DecodeProtectedPassword(protect::EncodeProtectedText(*sealed)), "");
}

}  // namespace
}  // namespace kavo::engine
