/*
 * Exercises sealing and unsealing of byte strings under a key file, and the text form of sealed
 * bytes. Tests that need their own key start from a path with no file behind it, so the first
 * successful Protect creates the key and a later Unprotect reads it. Refusals come back as empty
 * optionals, checked here for altered data, a foreign key and a damaged key file. One test forks
 * to let several processes race for the creation of a single key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness/TestEnvironment.h"
#include "platform/protect/DataProtector.h"

namespace kavo::protect {
namespace {

namespace fs = std::filesystem;

// Returns a path in a new temporary folder without creating the file, so whether a key exists is
// up to the test.
fs::path FreshKey() {
    return test::MakeTempDir("key") / "protect.key";
}

TEST(DataProtector, RoundTrips) {
    DataProtector p(FreshKey());
    // The string with the embedded NUL needs its length, 10, spelled out: built from the bare
    // literal it would end after "nul".
    const std::string cases[] = {"", "password", "\x83\x70\x83\x58\x83\x8f\x81\x5b\x83\x68",
                                 std::string("nul\0inside", 10), std::string(10000, '\xff')};
    for (const std::string& plain : cases) {
        std::optional<std::string> sealed = p.Protect(plain);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->find(plain.empty() ? "\x01\x02\x03" : plain), std::string::npos);
        EXPECT_EQ(p.Unprotect(*sealed), plain);
    }
}

TEST(DataProtector, SameTextSealsDifferently) {
    DataProtector p(FreshKey());
    std::optional<std::string> a = p.Protect("secret"), b = p.Protect("secret");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(DataProtector, KeyFileIsPrivateAndCreatedOnlyBySealing) {
    fs::path key = FreshKey();
    DataProtector p(key);
    // With no key file, unsealing has to fail without creating one as a side effect.
    EXPECT_FALSE(p.Unprotect(std::string(40, 'x')));
    EXPECT_FALSE(fs::exists(key));
    ASSERT_TRUE(p.Protect("x"));
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // No temporary files left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()),
              1);
}

TEST(DataProtector, AnyChangedOrCutByteFails) {
    DataProtector p(FreshKey());
    std::string sealed = *p.Protect("hunter2");
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        // Flips the lowest and then the highest bit of each byte, so a check that ignored either
        // end of a byte would show up.
        for (unsigned char bit : {0x01, 0x80}) {
            std::string changed = sealed;
            changed[i] = static_cast<char>(changed[i] ^ bit);
            EXPECT_FALSE(p.Unprotect(changed)) << "byte " << i;
        }
    }
    for (std::size_t n = 0; n < sealed.size(); ++n) {
        EXPECT_FALSE(p.Unprotect(sealed.substr(0, n))) << "length " << n;
    }
    EXPECT_FALSE(p.Unprotect(sealed + "x"));
}

TEST(DataProtector, AnotherUsersKeyFails) {
    DataProtector mine(FreshKey()), theirs(FreshKey());
    std::string sealed = *theirs.Protect("their password");
    // Gives this side a key of its own first. Otherwise the failure below could come from a
    // missing key file rather than from the wrong key.
    ASSERT_TRUE(mine.Protect("creates my key"));
    EXPECT_FALSE(mine.Unprotect(sealed));
}

TEST(DataProtector, DamagedKeyFileIsNotReplaced) {
    fs::path key = FreshKey();
    // Five bytes instead of the 32 a created key has. Overwriting such a file would lose whatever
    // is left of the key, so Protect must refuse and leave it alone.
    test::WriteFile(key, "short");
    DataProtector p(key);
    EXPECT_FALSE(p.Protect("x"));
    EXPECT_EQ(test::ReadFile(key), "short");
}

TEST(DataProtector, ProcessesCreatingTheKeyAtOnceAgree) {
    fs::path key = FreshKey();
    fs::path out = test::MakeTempDir("sealed");
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::optional<std::string> sealed =
                DataProtector(key).Protect("value " + std::to_string(i));
            if (sealed) {
                test::WriteFile(out / std::to_string(i), *sealed);
            }
            // _exit ends the child without running the exit handlers and stream flushes inherited
            // from the test process.
            _exit(sealed ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Opens all eight results with the one key left on disk. A child that had sealed with a key
    // later overwritten by another child would fail here.
    DataProtector p(key);
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_EQ(p.Unprotect(test::ReadFile(out / std::to_string(i))),
                  "value " + std::to_string(i));
    }
}

TEST(DataProtector, DefaultKeyLivesInThePlatformFolder) {
    // KAVO_PLATFORM_DIR must be set before this test runs, since the result of getenv goes
    // straight into a path.
    EXPECT_EQ(DefaultKeyFile(), fs::path(std::getenv("KAVO_PLATFORM_DIR")) / "protect.key");
    std::optional<std::string> sealed = Protect("default");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(Unprotect(*sealed), "default");
    EXPECT_TRUE(fs::exists(DefaultKeyFile()));
}

TEST(ProtectedText, RoundTripsAndIsToldFromHex) {
    DataProtector p(FreshKey());
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 31u}) {
        std::string sealed = *p.Protect(std::string(n, 'p'));
        std::string text = EncodeProtectedText(sealed);
        EXPECT_TRUE(IsProtectedText(text));
        EXPECT_NE(text.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(DecodeProtectedText(text), sealed);
        EXPECT_EQ(p.Unprotect(*DecodeProtectedText(text)), std::string(n, 'p'));
    }
    // The bits 11111011 11111111 split into 62, 63 and, padded with two zero bits, 60: "+", "/"
    // and "8" in the standard Base64 alphabet, then one "=" to fill the group of four.
    EXPECT_EQ(EncodeProtectedText("\xfb\xff"), "KP1:+/8=");
    EXPECT_EQ(DecodeProtectedText("KP1:"), "");
}

TEST(ProtectedText, RejectsMalformedText) {
    // Covers a missing, cut or lower-case prefix, lengths that are no multiple of four, "="
    // anywhere but at the end, three padding signs and a character outside the alphabet.
    for (const char* bad : {"9e8d", "", "KP1", "kp1:AAAA", "KP1:AAA", "KP1:AA=A",
                            "KP1:A===", "KP1:AA*A", "KP1:AAAA=", "KP1:=AAA"}) {
        EXPECT_FALSE(DecodeProtectedText(bad)) << bad;
    }
    EXPECT_FALSE(IsProtectedText("9e8d9c"));
}

}  // namespace
}  // namespace kavo::protect
