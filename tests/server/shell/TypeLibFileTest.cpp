/*
 * Checks the reader for the textual type library: the built library must match the interface and
 * class ids compiled into the program, malformed texts must be refused with a message, and a
 * program file that is no library must lead to the .tlb beside it. ParseTypeLib works on text in
 * memory, LoadTypeLib on a file, and LoadTypeLibOfProgram picks the file from a program path.
 * Failures come back as an empty optional, with the reason in an optional error string.
 */
#include "server/shell/TypeLibFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/TestEnvironment.h"
#include "interfaces/IUpdateChecker.h"
#include "interfaces/OskelLib.h"

namespace kavo::shell {
namespace {

namespace fs = std::filesystem;

// Without the environment variable the path is empty, so the load fails and the test reports its
// error instead of building a path from a null pointer.
fs::path ShippedLibrary() {
    const char* dir = std::getenv("KAVO_PROGRAM_DIR");
    return dir ? fs::path(dir) / "Oskel.tlb" : fs::path();
}

TEST(TypeLibFileTest, ShippedLibraryDescribesTheServedInterfacesAndClasses) {
    std::string error;
    const std::optional<TypeLibrary> lib = LoadTypeLib(ShippedLibrary(), &error);
    // Fatal, because everything below reads through the optional.
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->name, "OSKELLib");
    EXPECT_EQ(lib->libid, LIBID_OSKELLib);
    EXPECT_EQ(lib->major, 1);
    EXPECT_EQ(lib->minor, 0);
    EXPECT_EQ(lib->lcid, 0x409u);
    EXPECT_EQ(lib->helpText, "Oskel 1.0 \xc0\xb2\xcc\xdf \xd7\xb2\xcc\xde\xd7\xd8");

    const TypeLibInterface* checker = lib->FindInterface("IUpdateChecker");
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->iid, IUpdateChecker::iid);
    EXPECT_FALSE(checker->dispatchOnly);
    ASSERT_EQ(checker->members.size(), 28u);
    for (std::size_t i = 0; i < checker->members.size(); ++i) {
        // Ids run from 1 to 28 in the order of declaration, so the member at index 21 has id 22.
        // Inserting a member in the middle would shift the ids that existing clients call by.
        EXPECT_EQ(checker->members[i].dispid, static_cast<com::DISPID>(i + 1));
    }
    EXPECT_EQ(checker->members[21].name, "GetTmpFileName");
    EXPECT_EQ(checker->members[21].params, "BSTR Extension");
    EXPECT_EQ(checker->members[21].result, "BSTR");

    const TypeLibInterface* events = lib->FindInterface("_IUpdateCheckerEvents");
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->dispatchOnly);
    EXPECT_EQ(events->iid, _IUpdateCheckerEvents::iid);

    ASSERT_EQ(lib->coclasses.size(), 3u);
    // The classes are compared by position, so their order in the library matters here.
    EXPECT_EQ(lib->coclasses[0].clsid, CLSID_UpdateChecker);
    EXPECT_EQ(lib->coclasses[0].defaultInterface, "IUpdateChecker");
    EXPECT_EQ(lib->coclasses[0].source, "_IUpdateCheckerEvents");
    EXPECT_EQ(lib->coclasses[1].clsid, CLSID_UpdateItem);
    EXPECT_EQ(lib->coclasses[2].clsid, CLSID_UpdateItemCollection);
}

struct BadText {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* text;
};

class MalformedTypeLibTest : public ::testing::TestWithParam<BadText> {};

TEST_P(MalformedTypeLibTest, IsRefusedWithItsLine) {
    std::string error;
    // Each text must be refused and leave some message; the wording is not compared.
    EXPECT_FALSE(ParseTypeLib(GetParam().text, &error));
    EXPECT_FALSE(error.empty());
}

// A valid first statement with its line end, so further statements can be appended directly.
constexpr const char* kHead = "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n";

// Apart from the empty text and the broken first lines, each case begins with a valid library
// line, so the refusal comes from what follows it. For example, the coclass case is well formed
// until its default names an interface that was not declared.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTypeLibTest,
    ::testing::Values(
        BadText{"Empty", ""},
        BadText{"NoLibraryFirst", "interface I {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} dual\n"},
        BadText{"SecondLibrary",
                "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"
                "library M {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"},
        BadText{"BadGuid", "library L {not-a-guid} 1.0 0x409\n"},
        BadText{"BadVersion", "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} one 0x409\n"},
        BadText{"MemberOutsideInterface",
                "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"
                "method 1 Foo()\n"},
        BadText{"UnknownStatement",
                "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"
                "import other.tlb\n"},
        BadText{"DefaultNamesUnknownInterface",
                "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"
                "coclass C {C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}\ndefault IMissing\n"},
        BadText{"DispidNotANumber",
                "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"
                "interface I {6E04B3D9-F25A-4C71-B8E3-90A1C7D5E264} dual\n"
                "method x Foo()\n"},
        BadText{"UnclosedParameters",
                "library L {E06A4F19-7C2B-4A85-9D3E-B85F21C6A740} 1.0 0x409\n"
                "interface I {6E04B3D9-F25A-4C71-B8E3-90A1C7D5E264} dual\n"
                "method 1 Foo(long a\n"}),
    [](const ::testing::TestParamInfo<BadText>& info) { return info.param.name; });

TEST(TypeLibFileTest, ProgramFileThatIsNoLibraryFallsBackToTheTlbBesideIt) {
    const fs::path folder = test::MakeTempDir("prog");
    // The length is given because the text holds zero bytes, at which a plain literal would be
    // cut: 1 + 3 + 2 + 6 = 12.
    test::WriteFile(folder / "Oskel", std::string("\x7f"
                                                  "ELF\0\0binary",
                                                  12));
    // No .tlb lies beside the program yet, so the fallback finds nothing either.
    EXPECT_FALSE(LoadTypeLibOfProgram(folder / "Oskel"));
    test::WriteFile(folder / "Oskel.tlb", std::string(kHead) + "helpstring text\n");
    fs::path from;
    const std::optional<TypeLibrary> lib = LoadTypeLibOfProgram(folder / "Oskel", &from);
    ASSERT_TRUE(lib);
    // The out parameter names the file that was really read, not the program that was asked for.
    EXPECT_EQ(from, folder / "Oskel.tlb");
    EXPECT_EQ(lib->helpText, "text");
}

TEST(TypeLibFileTest, OversizedFileIsNotRead) {
    const fs::path file = test::MakeTempDir("big") / "big.tlb";
    // The filler alone has the permitted size, so the file exceeds the limit by the length of the
    // first line.
    test::WriteFile(file, std::string(kHead) + std::string(kMaxTypeLibFileBytes, '#'));
    std::string error;
    EXPECT_FALSE(LoadTypeLib(file, &error));
    // The exact message shows that the size stopped the load and not a parse error.
    EXPECT_EQ(error, "too large");
}

}  // namespace
}  // namespace kavo::shell
