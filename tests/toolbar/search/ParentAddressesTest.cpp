// The parent addresses of a page: folders up to the site's root, then shorter host names until a
// top-level domain or a Japanese second-level domain.
#include <gtest/gtest.h>

#include "toolbar/search/ParentAddresses.h"

namespace kavo::search {
namespace {

// Feeds page addresses to the function that lists their parents and compares the whole list, so
// order counts as well as content: nearest folder first, then the site's root, then ever shorter
// hosts. The page's own address is not in the list. A separate test checks the lookup of top-level
// domains, the kind of name at which the shortening of hosts stops.
struct ParentCase {
    const char* name;
    const char* url;
    std::vector<std::string> parents;
};

class ParentAddressesTest : public ::testing::TestWithParam<ParentCase> {};

// An empty expected list means that the address has no parent.
TEST_P(ParentAddressesTest, Lists) {
    EXPECT_EQ(ParentAddresses(GetParam().url), GetParam().parents) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentAddressesTest,
    ::testing::Values(
        ParentCase{
            "TwoFoldersDownStopsAtCom",
            "http://a.b.com/x/y/page.html",
            {"http://a.b.com/x/y/", "http://a.b.com/x/", "http://a.b.com/", "http://b.com/"}},
        ParentCase{"TrailingSlashCountsAsThePage",
                   "http://a.b.com/x/y/",
                   {"http://a.b.com/x/", "http://a.b.com/", "http://b.com/"}},
        ParentCase{"JapaneseSecondLevelStopsBeforeCoJp",
                   "http://a.b.c.co.jp/p.html",
                   {"http://a.b.c.co.jp/", "http://b.c.co.jp/", "http://c.co.jp/"}},
        ParentCase{
            "CountryCodeStopsBeforeJp", "http://a.b.jp/p", {"http://a.b.jp/", "http://b.jp/"}},
        ParentCase{"UpperCaseNamesCompareWithoutCase",
                   "http://A.B.CO.JP/p",
                   {"http://A.B.CO.JP/", "http://B.CO.JP/"}},
        ParentCase{"SiteRootIsEmpty", "http://a.b.com/", {}},
        ParentCase{"SiteWithoutSlashIsEmpty", "http://a.b.com", {}},
        ParentCase{"BlankPageIsEmpty", "about:blank", {}}, ParentCase{"EmptyAddress", "", {}},
        ParentCase{"NumericHostSplitsAtDots",
                   "http://10.1.2.3/d/p",
                   {"http://10.1.2.3/d/", "http://10.1.2.3/", "http://1.2.3/", "http://2.3/",
                    "http://3/"}},
        // The port stays with the host and is no label: "com:8080" is still the domain com.
        ParentCase{"PortStaysAndIsNoLabel",
                   "http://a.b.com:8080/x/p",
                   {"http://a.b.com:8080/x/", "http://a.b.com:8080/", "http://b.com:8080/"}},
        ParentCase{"SingleLabelHost",
                   "http://intranet/docs/p",
                   {"http://intranet/docs/", "http://intranet/"}}),
    [](const ::testing::TestParamInfo<ParentCase>& info) { return std::string(info.param.name); });

// NET shows that case does not matter.
TEST(TopLevelDomainTest, GenericAndCountryNamesOnly) {
    for (const char* name : {"com", "NET", "museum", "nato", "jp", "uk", "zw", "ac", "tc"}) {
        EXPECT_TRUE(IsTopLevelDomain(name)) << name;
    }
    // Two letters alone are not enough, as xx shows, and comm shows that a longer name starting
    // with com does not match.
    for (const char* name : {"example", "j", "", "xx", "comm", "go"}) {
        EXPECT_FALSE(IsTopLevelDomain(name)) << name;
    }
}

}  // namespace
}  // namespace kavo::search
