#include <gtest/gtest.h>

#include <string>

#include "common/CredentialForms.h"
#include "harness/TestEnvironment.h"
#include "platform/protect/DataProtector.h"

namespace kavo::common {
namespace {

TEST(CredentialForms, ComplementHexRoundTrips) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string stored;
    } cases[] = {
        {"two letters", "AB", "bebd"},
        {"empty", "", ""},
        {"zero and 255", std::string("\x00\xff", 2), "ff00"},
        {"CP932 bytes", "\x93\xfa\x96\x7b", "6c056984"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeComplementHex(c.bytes), c.stored) << c.name;
        EXPECT_EQ(DecodeComplementHex(c.stored), c.bytes) << c.name;
    }
}

TEST(CredentialForms, MalformedComplementHexReadsEmpty) {
    EXPECT_EQ(DecodeComplementHex("beb"), "");     // odd length
    EXPECT_EQ(DecodeComplementHex("bexd"), "");    // not a digit
    EXPECT_EQ(DecodeComplementHex("BEBD"), "AB");  // upper case is still read
    EXPECT_TRUE(IsComplementHex("09af"));
    EXPECT_FALSE(IsComplementHex(""));
    EXPECT_FALSE(IsComplementHex("KP1:AAAA"));
}

TEST(CredentialForms, PasswordsAreStoredProtectedNeverInTheClear) {
    const protect::DataProtector mine(test::MakeTempDir("key") / "protect.key");
    const std::string password = "s3cret-\x83\x70\x83\x58";
    const std::optional<std::string> stored = EncodeProtectedPassword(password, mine);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->rfind(protect::kProtectedTextPrefix, 0), 0u);
    EXPECT_EQ(stored->find("s3cret"), std::string::npos);
    EXPECT_FALSE(IsComplementHex(*stored));
    EXPECT_EQ(DecodeProtectedPassword(*stored, mine), password);
    // Two seals of one password differ (fresh nonce), both open.
    const std::optional<std::string> again = EncodeProtectedPassword(password, mine);
    EXPECT_NE(*again, *stored);
    EXPECT_EQ(DecodeProtectedPassword(*again, mine), password);

    EXPECT_EQ(EncodeProtectedPassword("", mine), std::string());
    EXPECT_EQ(DecodeProtectedPassword("", mine), "");

    // The default key of the user (in the test's platform folder) works the same way.
    const std::optional<std::string> byDefault = EncodeProtectedPassword(password);
    ASSERT_TRUE(byDefault.has_value());
    EXPECT_EQ(DecodeProtectedPassword(*byDefault), password);
}

TEST(CredentialForms, StoredPasswordsThatCannotBeOpenedReadEmpty) {
    const protect::DataProtector mine(test::MakeTempDir("key") / "protect.key");
    const protect::DataProtector other(test::MakeTempDir("other") / "protect.key");
    const std::string stored = *EncodeProtectedPassword("pw", mine);
    // A Base64 digit in the middle carries six bits of the sealed bytes (near the end some bits
    // are padding); flipping its top bit changes one of them.
    std::string damaged = stored;
    char& digit = damaged[protect::kProtectedTextPrefix.size() + 8];
    digit = digit == 'A' ? 'g' : 'A';

    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"older hex form", EncodeComplementHex("old"), "old"},
        {"hex of odd length", "abc", ""},
        {"clear text", "not a stored value", ""},
        {"damaged", damaged, ""},
        {"cut", stored.substr(0, stored.size() - 4), ""},
        {"prefix only", std::string(protect::kProtectedTextPrefix), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeProtectedPassword(c.text, mine), c.expected) << c.name;
    }
    EXPECT_EQ(DecodeProtectedPassword(stored, other), "");
}

}  // namespace
}  // namespace kavo::common
