#include <gtest/gtest.h>

#include "platform/inet/Url.h"

namespace kavo::inet {
namespace {

struct CanonicalCase {
    const char* name;
    const char* input;
    const char* expected;  // null: not a URL
};

class CanonicalizeTest : public testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalizeTest, GivesTheCanonicalForm) {
    const CanonicalCase& c = GetParam();
    std::optional<std::string> got = CanonicalizeUrl(c.input);
    if (c.expected == nullptr) {
        EXPECT_FALSE(got.has_value()) << *got;
    } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalizeTest,
    testing::Values(
        CanonicalCase{"SchemeAndHostLoweredPathKept", "HTTP://WWW.Example.COM/Path/File.HTML",
                      "http://www.example.com/Path/File.HTML"},
        CanonicalCase{"EmptyPathBecomesRoot", "http://example.com", "http://example.com/"},
        CanonicalCase{"EmptyPortDropped", "http://example.com:/a", "http://example.com/a"},
        CanonicalCase{"BlanksAroundDropped", "  http://a/b \r\n", "http://a/b"},
        CanonicalCase{"DotSegmentsRemoved", "http://a/b/./c/../d/", "http://a/b/d/"},
        CanonicalCase{"DotsInQueryKept", "http://a/b?x=./../y", "http://a/b?x=./../y"},
        CanonicalCase{"SpaceEscaped", "http://a/my page?q=a b#x y",
                      "http://a/my%20page?q=a%20b#x%20y"},
        CanonicalCase{"ExistingEscapesKept", "http://a/%7Euser/%e3", "http://a/%7Euser/%e3"},
        CanonicalCase{"BarePercentEscaped", "http://a/100%/x%2", "http://a/100%25/x%252"},
        CanonicalCase{"TildeKept", "http://a/~user/", "http://a/~user/"},
        CanonicalCase{"ShiftJisBytesEscaped", "http://a/\x95\x5c.html?q=\x83\x65",
                      "http://a/%95%5C.html?q=%83e"},
        CanonicalCase{"OpaqueSchemeKept", "mailto:Someone@Example.com",
                      "mailto:Someone@Example.com"},
        CanonicalCase{"JavascriptKept", "javascript:void(0)", "javascript:void(0)"},
        CanonicalCase{"NoScheme", "www.example.com/index.html", nullptr},
        CanonicalCase{"Empty", "", nullptr}, CanonicalCase{"ColonFirst", ":foo", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct CrackCase {
    const char* name;
    const char* input;
    std::optional<UrlParts> expected;
};

class CrackUrlTest : public testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrlTest, SplitsTheUrl) {
    const CrackCase& c = GetParam();
    std::optional<UrlParts> got = CrackUrl(c.input);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        EXPECT_EQ(got->scheme, c.expected->scheme);
        EXPECT_EQ(got->host, c.expected->host);
        EXPECT_EQ(got->port, c.expected->port);
        EXPECT_EQ(got->user, c.expected->user);
        EXPECT_EQ(got->password, c.expected->password);
        EXPECT_EQ(got->path, c.expected->path);
        EXPECT_EQ(got->extra, c.expected->extra);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrackUrlTest,
    testing::Values(
        CrackCase{"PlainHttp", "http://www.example.com/a/b.html?x=1&y=2#top",
                  UrlParts{"http", "www.example.com", 80, "", "", "/a/b.html", "?x=1&y=2#top"}},
        CrackCase{"PortAndCredentials", "HTTP://User:Pa%40ss@Example.COM:8080",
                  UrlParts{"http", "example.com", 8080, "User", "Pa@ss", "/", ""}},
        CrackCase{"UserWithoutPassword", "http://me@h/p",
                  UrlParts{"http", "h", 80, "me", "", "/p", ""}},
        CrackCase{"PasswordWithColon", "http://u:a:b@h/",
                  UrlParts{"http", "h", 80, "u", "a:b", "/", ""}},
        CrackCase{"HttpsDefaultPort", "https://h/", UrlParts{"https", "h", 443, "", "", "/", ""}},
        CrackCase{"FtpDefaultPort", "ftp://h/pub", UrlParts{"ftp", "h", 21, "", "", "/pub", ""}},
        CrackCase{"Ipv6Literal", "http://[::1]:8080/x",
                  UrlParts{"http", "[::1]", 8080, "", "", "/x", ""}},
        CrackCase{"Ipv6WithoutPort", "http://[::1]/",
                  UrlParts{"http", "[::1]", 80, "", "", "/", ""}},
        CrackCase{"QueryOnly", "http://h?q", UrlParts{"http", "h", 80, "", "", "/", "?q"}},
        CrackCase{"FragmentOnly", "http://h/p#f", UrlParts{"http", "h", 80, "", "", "/p", "#f"}},
        CrackCase{"Opaque", "mailto:a@b", UrlParts{"mailto", "", 0, "", "", "a@b", ""}},
        CrackCase{"PortTooBig", "http://h:65536/", std::nullopt},
        CrackCase{"PortZero", "http://h:0/", std::nullopt},
        CrackCase{"PortNotANumber", "http://h:8o/", std::nullopt},
        CrackCase{"NotAbsolute", "/path/only", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// RFC 3986 section 5.4, base "http://a/b/c/d;p?q". Our results are canonical, so "//g" gives
// "http://g/" where the RFC writes "http://g".
struct CombineCase {
    const char* relative;
    const char* expected;
};

class CombineUrlTest : public testing::TestWithParam<CombineCase> {};

TEST_P(CombineUrlTest, ResolvesAsRfc3986) {
    EXPECT_EQ(CombineUrl("http://a/b/c/d;p?q", GetParam().relative).value_or("<none>"),
              GetParam().expected)
        << "relative: \"" << GetParam().relative << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Normal, CombineUrlTest,
    testing::Values(CombineCase{"g:h", "g:h"}, CombineCase{"g", "http://a/b/c/g"},
                    CombineCase{"./g", "http://a/b/c/g"}, CombineCase{"g/", "http://a/b/c/g/"},
                    CombineCase{"/g", "http://a/g"}, CombineCase{"//g", "http://g/"},
                    CombineCase{"?y", "http://a/b/c/d;p?y"}, CombineCase{"g?y", "http://a/b/c/g?y"},
                    CombineCase{"#s", "http://a/b/c/d;p?q#s"},
                    CombineCase{"g#s", "http://a/b/c/g#s"},
                    CombineCase{"g?y#s", "http://a/b/c/g?y#s"},
                    CombineCase{";x", "http://a/b/c/;x"}, CombineCase{"g;x", "http://a/b/c/g;x"},
                    CombineCase{"g;x?y#s", "http://a/b/c/g;x?y#s"},
                    CombineCase{"", "http://a/b/c/d;p?q"}, CombineCase{".", "http://a/b/c/"},
                    CombineCase{"./", "http://a/b/c/"}, CombineCase{"..", "http://a/b/"},
                    CombineCase{"../", "http://a/b/"}, CombineCase{"../g", "http://a/b/g"},
                    CombineCase{"../..", "http://a/"}, CombineCase{"../../", "http://a/"},
                    CombineCase{"../../g", "http://a/g"}));

INSTANTIATE_TEST_SUITE_P(
    Abnormal, CombineUrlTest,
    testing::Values(
        CombineCase{"../../../g", "http://a/g"}, CombineCase{"../../../../g", "http://a/g"},
        CombineCase{"/./g", "http://a/g"}, CombineCase{"/../g", "http://a/g"},
        CombineCase{"g.", "http://a/b/c/g."}, CombineCase{".g", "http://a/b/c/.g"},
        CombineCase{"g..", "http://a/b/c/g.."}, CombineCase{"..g", "http://a/b/c/..g"},
        CombineCase{"./../g", "http://a/b/g"}, CombineCase{"./g/.", "http://a/b/c/g/"},
        CombineCase{"g/./h", "http://a/b/c/g/h"}, CombineCase{"g/../h", "http://a/b/c/h"},
        CombineCase{"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        CombineCase{"g;x=1/../y", "http://a/b/c/y"}, CombineCase{"g?y/./x", "http://a/b/c/g?y/./x"},
        CombineCase{"g?y/../x", "http://a/b/c/g?y/../x"},
        CombineCase{"g#s/./x", "http://a/b/c/g#s/./x"},
        CombineCase{"g#s/../x", "http://a/b/c/g#s/../x"}, CombineCase{"http:g", "http:g"}));

TEST(CombineUrlOther, RedirectCases) {
    // What a redirect's Location resolves to against a request URL.
    EXPECT_EQ(CombineUrl("http://h:8080/dir/page.html", "/moved/here").value_or(""),
              "http://h:8080/moved/here");
    EXPECT_EQ(CombineUrl("http://h/dir/page.html", "http://Other.example/x").value_or(""),
              "http://other.example/x");
    EXPECT_EQ(CombineUrl("http://h", "x").value_or(""), "http://h/x");
    EXPECT_EQ(CombineUrl("not absolute", "x"), std::nullopt);
    EXPECT_EQ(CombineUrl("not absolute", "http://h/y").value_or(""), "http://h/y");
}

}  // namespace
}  // namespace kavo::inet
