// The script object's members called as a script engine calls them: the encoding members, the
// settings members on the toolbar's settings file, temporary files, the login data and the page
// download.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "harness/TestEnvironment.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/com/Dispatch.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "tests/toolbar/script/ScriptTestSupport.h"
#include "toolbar/script/KavoScript.h"
#include "toolbar/script/LoginStore.h"

namespace kavo::tovel {
namespace {

using com::Bstr;
using com::Variant;

// Every test gets its own folder, settings file and password file. Members are called by name
// through the dispatch interface, so the tests cover name lookup and argument conversion as well.
// A test that changes context_ does so before Make(), which passes it to the object.
class KavoScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = kavo::test::MakeTempDir("script");
        context_.settingsFile = folder_ / "Tovel.ini";
        context_.passwordFile = folder_ / "Password.ini";
        context_.createChecker = [this](com::IDispatch** checker) {
            auto made = com::MakeComObject<test::TmpNameChecker>(folder_);
            *checker = com::ComPtr<com::IDispatch>(made.Get()).Detach();
            return com::S_OK;
        };
    }
    com::ComPtr<KavoScript> Make() { return com::MakeComObject<KavoScript>(context_); }

    // A member by name, as a script calls it.
    static Variant Call(KavoScript* object, const char16_t* name, std::vector<Variant> args,
                        com::HRESULT* hr = nullptr) {
        Variant result;
        const com::HRESULT got =
            com::CallMethod(static_cast<IKavoScript*>(object), name, std::move(args), &result);
        // Optional, so that a test interested in the value alone can leave the result code out.
        if (hr) {
            *hr = got;
        }
        return result;
    }
    // A member called for what it does rather than for its value.
    static com::HRESULT Run(KavoScript* object, const char16_t* name, std::vector<Variant> args) {
        Variant ignored;
        return com::CallMethod(static_cast<IKavoScript*>(object), name, std::move(args), &ignored);
    }
    // Lets the tests spell Japanese text as Shift_JIS bytes, independent of the encoding of the
    // source file.
    static std::u16string W(const char* cp932) { return text::AnsiToWide(cp932); }

    std::filesystem::path folder_;
    ScriptContext context_;
};

TEST_F(KavoScriptTest, EncodingMembers) {
    // The type of option depends on the member: a boolean that asks for UTF-8 for EncodeString and
    // DecodeString, a numeric encoding code for EncodeString2.
    struct Case {
        const char* name;
        const char16_t* member;
        std::u16string src;
        Variant option;
        std::u16string expected;
    };
    const Variant no(false);
    const Variant yes(true);
    // Encoding converts the text to the chosen encoding and escapes every resulting byte, letters
    // included: "ab c" gives %61%62%20%63. One Japanese character shows the encodings apart: 82 A0
    // in Shift_JIS, E3 81 82 in UTF-8, A4 A2 in EUC-JP. ISO-2022-JP wraps its two bytes 24 22 in
    // the escape sequences 1B 24 42 and 1B 28 42. In decoding, an incomplete or invalid escape
    // stays as it is, so %41%4 gives A%4.
    const Case cases[] = {
        {"every byte escaped", u"EncodeString", u"ab c", no, u"%61%62%20%63"},
        {"empty stays empty", u"EncodeString", u"", no, u""},
        {"Shift_JIS bytes", u"EncodeString", W("\x82\xa0"), no, u"%82%A0"},
        {"UTF-8 bytes", u"EncodeString", W("\x82\xa0"), yes, u"%E3%81%82"},
        {"code 0 as EncodeString", u"EncodeString2", u"ab c", Variant(std::int32_t{0}),
         u"%61%62%20%63"},
        {"code 1 UTF-8", u"EncodeString2", W("\x82\xa0"), Variant(std::int32_t{1}), u"%E3%81%82"},
        {"code 2 EUC-JP", u"EncodeString2", W("\x82\xa0"), Variant(std::int32_t{2}), u"%A4%A2"},
        {"code 3 ISO-2022-JP", u"EncodeString2", W("\x82\xa0"), Variant(std::int32_t{3}),
         u"%1B%24%42%24%22%1B%28%42"},
        {"code 9 unchanged", u"EncodeString2", W("\x82\xa0"), Variant(std::int32_t{9}), u"%82%A0"},
        {"cut escape at the end", u"DecodeString", u"%41%4", no, u"A%4"},
        {"not hexadecimal", u"DecodeString", u"%zz", no, u"%zz"},
        {"plus stays", u"DecodeString", u"a+b", no, u"a+b"},
        {"UTF-8 of odd length", u"DecodeString", u"%e3%81%82", yes, W("\x82\xa0")},
        {"UTF-8 of even length", u"DecodeString", u"%E3%81%82%E3%81%84", yes,
         W("\x82\xa0\x82\xa2")},
        {"JIS with utf", u"DecodeString", u"%1B%24%42%24%22%1B%28%42", yes, W("\x82\xa0")},
        {"EUC-JP recognised", u"DecodeString", u"%A4%A2", no, W("\x82\xa0")},
        {"Shift_JIS kept", u"DecodeString", u"%82%A0", no, W("\x82\xa0")},
    };
    auto object = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a failure, so S_OK has to come from the call itself.
        com::HRESULT hr = com::E_FAIL;
        const Variant out = Call(object.Get(), c.member, {Variant(c.src), c.option}, &hr);
        EXPECT_EQ(hr, com::S_OK);
        EXPECT_EQ(out.BstrValue().Value(), c.expected) << out.BstrValue().ToUtf8();
    }
}

TEST_F(KavoScriptTest, SettingsRoundTripOnTheSettingsFile) {
    auto object = Make();
    EXPECT_EQ(Run(object.Get(), u"WriteIniNum",
                  {Variant(u"My"), Variant(u"Count"), Variant(std::int32_t{-42})}),
              com::S_OK);
    EXPECT_EQ(Run(object.Get(), u"WriteIniStr",
                  {Variant(u"My"), Variant(u"Name"), Variant(W("\x93\xfa\x96\x7b"))}),
              com::S_OK);
    // Reads the file without the script object. It shows that the text is stored as Shift_JIS
    // bytes and that section and key are found whatever their case: written as My and Name, read
    // as my and name.
    EXPECT_EQ(profile::GetString(context_.settingsFile, "my", "name", ""), "\x93\xfa\x96\x7b");
    // The default 7 differs from the stored -42, so a failed lookup could not pass unnoticed. It
    // also checks that the sign survives the way through text.
    EXPECT_EQ(Call(object.Get(), u"ReadIniNum",
                   {Variant(u"MY"), Variant(u"count"), Variant(std::int32_t{7})})
                  .IntValue(),
              -42);
    EXPECT_EQ(Call(object.Get(), u"ReadIniStr", {Variant(u"my"), Variant(u"NAME"), Variant(u"d")})
                  .BstrValue()
                  .Value(),
              W("\x93\xfa\x96\x7b"));
    // The section exists but the key does not, and the default passed by the script comes back.
    EXPECT_EQ(Call(object.Get(), u"ReadIniNum",
                   {Variant(u"My"), Variant(u"None"), Variant(std::int32_t{7})})
                  .IntValue(),
              7);
    EXPECT_EQ(Call(object.Get(), u"ReadIniStr", {Variant(u"My"), Variant(u"None"), Variant(u"def")})
                  .BstrValue()
                  .Value(),
              u"def");
    // Values are read up to 499 bytes.
    EXPECT_EQ(Run(object.Get(), u"WriteIniStr",
                  {Variant(u"My"), Variant(u"Long"), Variant(std::u16string(600, u'x'))}),
              com::S_OK);
    // The 600 characters were written without an error; the cut to 499 shows when the value is
    // read.
    EXPECT_EQ(Call(object.Get(), u"ReadIniStr", {Variant(u"My"), Variant(u"Long"), Variant(u"")})
                  .BstrValue()
                  .Length(),
              499u);
}

TEST_F(KavoScriptTest, TemporaryFiles) {
    auto object = Make();
    // The argument becomes the extension of the file. The number returned identifies the open file
    // in the later calls, and the checks below rule out 0 and a repeated number.
    const std::int32_t first = Call(object.Get(), u"OpenTmpFile", {Variant(u"htm")}).IntValue();
    const std::int32_t second = Call(object.Get(), u"OpenTmpFile", {Variant(u"txt")}).IntValue();
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    // The name has to be fetched while the file is open, because the number stops working once it
    // is closed.
    const std::string path =
        Call(object.Get(), u"GetTmpFileName", {Variant(first)}).BstrValue().ToUtf8();
    // The folder is the one the test checker was made with, so the file name comes from the
    // checker and not from the object itself.
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder_);
    EXPECT_EQ(std::filesystem::path(path).extension(), ".htm");

    EXPECT_EQ(Run(object.Get(), u"WriteTmpFile", {Variant(first), Variant(u"<p>a</p>\nb")}),
              com::S_OK);
    EXPECT_EQ(Run(object.Get(), u"CloseTmpFile", {Variant(first)}), com::S_OK);
    // The file is read back after closing, when the text has been written out. The single \n has
    // become \r\n, as in a Windows text file.
    EXPECT_EQ(kavo::test::ReadFile(path), "<p>a</p>\r\nb");
    com::HRESULT hr = com::S_OK;
    // Closing gives the number up: the file is still on disk, but its name can no longer be asked
    // for.
    hr = Run(object.Get(), u"GetTmpFileName", {Variant(first)});
    EXPECT_EQ(hr, com::E_FAIL);

    // Numbers that were never opened fail without harm; closing one does nothing.
    for (const char16_t* member : {u"ReadTmpFile", u"IsTmpEOF", u"GetTmpFileName"}) {
        hr = Run(object.Get(), member, {Variant(std::int32_t{777})});
        EXPECT_EQ(hr, com::E_FAIL) << com::Utf16ToUtf8(member);
    }
    hr = Run(object.Get(), u"WriteTmpFile", {Variant(std::int32_t{777}), Variant(u"x")});
    EXPECT_EQ(hr, com::E_FAIL);
    hr = Run(object.Get(), u"CloseTmpFile", {Variant(std::int32_t{777})});
    EXPECT_EQ(hr, com::S_OK);

    // Reading an open file goes on from its position until the end.
    EXPECT_EQ(Call(object.Get(), u"IsTmpEOF", {Variant(second)}).BoolValue(), false);
    // The file is empty, yet the end is not reported until a read has met it. So a script looping
    // on IsTmpEOF gets one empty string from an empty file.
    EXPECT_EQ(Call(object.Get(), u"ReadTmpFile", {Variant(second)}).BstrValue().Value(), u"");
    EXPECT_EQ(Call(object.Get(), u"IsTmpEOF", {Variant(second)}).BoolValue(), true);
}

TEST_F(KavoScriptTest, TemporaryFilesNeedTheChecker) {
    // Replaced before the object is made. The failing factory leaves the output pointer untouched,
    // so the object has to go by the result code.
    context_.createChecker = [](com::IDispatch**) { return com::E_FAIL; };
    auto object = Make();
    com::HRESULT hr = com::S_OK;
    hr = Run(object.Get(), u"OpenTmpFile", {Variant(u"txt")});
    EXPECT_EQ(hr, com::E_FAIL);
    // Asking for the checker directly passes on the same failure as needing it for a file name.
    hr = Run(object.Get(), u"Checker", {});
    EXPECT_EQ(hr, com::E_FAIL);
}

TEST_F(KavoScriptTest, AddSearchChangesNothing) {
    auto object = Make();
    com::HRESULT hr = com::E_FAIL;
    hr = Run(object.Get(), u"AddSearch", {Variant(u"n"), Variant(u"http://x/"), Variant(true)});
    EXPECT_EQ(hr, com::S_OK);
    // SetUp names the settings file without creating it, so its absence shows that the call wrote
    // nothing there.
    EXPECT_FALSE(std::filesystem::exists(context_.settingsFile));
}

TEST_F(KavoScriptTest, LoginData) {
    const std::string sealed(600, 'p');  // its protected form is longer than 499 bytes
    // This entry and the next are written straight to the file as hexadecimal text, to cover
    // entries not made by WriteLoginEntry. Each byte takes two digits, and bebd is expected to
    // load as the two characters AB.
    ASSERT_TRUE(profile::WriteString(context_.passwordFile, "hex", std::string("Uname"),
                                     std::string("me")));
    ASSERT_TRUE(profile::WriteString(context_.passwordFile, "hex", std::string("Pass"),
                                     std::string("bebd")));
    ASSERT_TRUE(profile::WriteString(context_.passwordFile, "odd", std::string("Uname"),
                                     std::string("me")));
    // Three digits do not make whole bytes, so the entry has to be refused rather than loaded in
    // part.
    ASSERT_TRUE(profile::WriteString(context_.passwordFile, "odd", std::string("Pass"),
                                     std::string("beb")));
    ASSERT_TRUE(profile::WriteString(context_.passwordFile, "nameonly", std::string("Uname"),
                                     std::string("me")));
    // Goes through the normal writer, so the stored password is in protected form. Its length
    // checks that loading is not held to the 499 bytes at which ReadIniStr stops.
    ASSERT_TRUE(WriteLoginEntry(context_.passwordFile, "long", "me", sealed));

    struct Case {
        const char* section;
        bool loads;
        std::u16string password;
    };
    const Case cases[] = {
        {"hex", true, u"AB"},
        {"odd", false, u""},
        {"nameonly", false, u""},
        {"missing", false, u""},
        {"long", true, std::u16string(600, u'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A new object for each entry, so a password loaded by the row before cannot stand in for
        // one that failed to load.
        auto object = Make();
        const Variant ok =
            Call(object.Get(), u"LoadLogindata", {Variant(com::Bstr::FromUtf8(c.section))});
        EXPECT_EQ(ok.BoolValue(), c.loads);
        EXPECT_EQ(Call(object.Get(), u"Password", {}).BstrValue().Value(), c.password);
        // Loading is all or nothing: odd and nameonly have a user name in the file, yet it stays
        // empty when the password cannot be loaded.
        EXPECT_EQ(Call(object.Get(), u"UserName", {}).BstrValue().Value(), c.loads ? u"me" : u"");
    }

    auto object = Make();
    EXPECT_EQ(Run(object.Get(), u"SaveLogindata",
                  {Variant(u"site"), Variant(u"user"), Variant(u"secret")}),
              com::S_OK);
    const std::string stored = profile::GetString(context_.passwordFile, "site", "Pass", "");
    // The stored text must not contain the password as typed; the next check makes sure that
    // something was stored at all.
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_FALSE(stored.empty());
    EXPECT_TRUE(Call(object.Get(), u"LoadLogindata", {Variant(u"site")}).BoolValue());
    EXPECT_EQ(Call(object.Get(), u"UserName", {}).BstrValue().Value(), u"user");
    // Spelled in lower case here and as Password above: member names are found whatever their
    // case.
    EXPECT_EQ(Call(object.Get(), u"password", {}).BstrValue().Value(), u"secret");
}

TEST_F(KavoScriptTest, LoginBoxIsFilledFromTheEntryAndStoresWhatIsConfirmed) {
    ASSERT_TRUE(WriteLoginEntry(context_.passwordFile, "both", "me", "pw"));
    ASSERT_TRUE(profile::WriteString(context_.passwordFile, "nameonly", std::string("Uname"),
                                     std::string("me")));
    std::vector<LoginDialogValues> shown;
    LoginDialogValues answer;
    bool accept = true;
    // Stands in for the dialog. It first keeps a copy of what it was given, then overwrites the
    // values as a user would and returns whether the user confirmed. The captures are references,
    // so answer and accept can be changed between calls, but these locals must outlive the
    // object's use of the callback.
    context_.loginDialog = [&](QWidget*, LoginDialogValues& values) {
        shown.push_back(values);
        values = answer;
        return accept;
    };
    auto object = Make();

    answer = {"new", "typed", false};
    EXPECT_TRUE(Call(object.Get(), u"LoginBox", {Variant(u"nameonly")}).BoolValue());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].userName, "me");
    EXPECT_EQ(shown[0].password, "");
    // Without a stored password the box starts with saving switched off; the entry with a password
    // below starts with it switched on.
    EXPECT_FALSE(shown[0].savePassword);
    // The confirmed password reaches the script even though the user chose not to save it.
    EXPECT_EQ(Call(object.Get(), u"Password", {}).BstrValue().Value(), u"typed");
    EXPECT_EQ(profile::GetString(context_.passwordFile, "nameonly", "Uname", ""), "new");
    // The default is x, so an empty result means that the key is there with an empty value, not
    // that it is missing.
    EXPECT_EQ(profile::GetString(context_.passwordFile, "nameonly", "Pass", "x"), "");
    // An empty stored password counts as no login data, although the user name was saved.
    EXPECT_FALSE(Call(object.Get(), u"LoadLogindata", {Variant(u"nameonly")}).BoolValue());

    EXPECT_TRUE(Call(object.Get(), u"LoginBox", {Variant(u"both")}).BoolValue());
    EXPECT_EQ(shown[1].userName, "me");
    EXPECT_EQ(shown[1].password, "pw");
    EXPECT_TRUE(shown[1].savePassword);

    accept = false;
    answer = {"other", "other", true};
    // The answer was filled in with saving on, so the missing entry afterwards is due to the
    // cancel and not to empty values.
    EXPECT_FALSE(Call(object.Get(), u"LoginBox", {Variant(u"empty")}).BoolValue());
    EXPECT_EQ(shown[2].userName, "");
    EXPECT_FALSE(std::filesystem::exists(context_.passwordFile) &&
                 !profile::GetString(context_.passwordFile, "empty", "Uname", "").empty());
}

TEST(LoginDialogTest, ShowsTheEntryMaskedAndTakesAtMost499BytesABox) {
    CLoginDialog dialog(nullptr, {"me", "pw", true});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ログイン"));
    // The controls are found by their object names 206, 207 and 205, so the dialog must keep these
    // names for the test to reach them.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("206"));
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("207"));
    auto* save = dialog.findChild<QCheckBox*>(QStringLiteral("205"));
    ASSERT_TRUE(name && password && save);
    EXPECT_EQ(name->text(), QStringLiteral("me"));
    EXPECT_EQ(password->text(), QStringLiteral("pw"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(save->isChecked());
    EXPECT_EQ(save->text(), QStringLiteral("パスワードを保存する"));
    // 250 double-byte characters are 500 bytes: the last one does not fit.
    name->setText(QString(250, QChar(0x3042)));
    save->setChecked(false);
    const LoginDialogValues values = dialog.Values();
    // The limit counts bytes but cuts at whole characters: 249 characters make 498 bytes, and a
    // 250th would need 500 of the 499 allowed.
    EXPECT_EQ(values.userName.size(), 498u);
    EXPECT_EQ(values.password, "pw");
    EXPECT_FALSE(values.savePassword);
}

TEST(LoginDialogTest, OkAndCancelAsAUserPressesThem) {
    for (const bool ok : {true, false}) {
        // Has to be queued before RunLoginDialog, which does not return until the dialog is
        // closed. The timer fires inside the dialog's own event loop and works it from there.
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("206"))->setText(QStringLiteral("typed"));
            QTest::keyClick(dialog, ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        LoginDialogValues values{"me", "", false};
        EXPECT_EQ(RunLoginDialog(nullptr, values), ok);
        // The name was edited in both runs; after a cancel the caller's values are still the ones
        // it passed in.
        EXPECT_EQ(values.userName, ok ? "typed" : "me");
    }
}

TEST_F(KavoScriptTest, DownloadHtmlGivesThePageOrNull) {
    kavo::test::ScriptedHttpServer server;
    ASSERT_TRUE(server.Listen());
    // "日本語" in Shift_JIS, a zero byte that ends its piece, and a 404 page.
    server.On("/sjis",
              kavo::test::ServerScript::Ok(QByteArray("<p>\x93\xfa\x96\x7b\x8c\xea</p>", 17)));
    // The length is given because the text holds a zero byte; without it the array would end after
    // ab.
    server.On("/zero", kavo::test::ServerScript::Ok(QByteArray("ab\0cd", 5)));
    // An error status does not count as a failed download: the body of the 404 page comes back
    // like that of any other page.
    server.On("/missing",
              kavo::test::ServerScript::Response(404, {{"Content-Length", "4"}}, "gone"));
    const std::string base = server.Url("/");
    context_.downloadTimeoutMs = 3000;
    auto object = Make();
    Variant sjis, zero, missing, refused, bad;
    // DownloadHtml returns the page as its result and so holds its thread until the download ends;
    // the calls are therefore made away from the test's thread. The variables are captured by
    // reference and read right afterwards, which relies on OnOtherThread returning after the
    // lambda has finished.
    test::OnOtherThread([&] {
        sjis = Call(object.Get(), u"DownloadHtml", {Variant(Bstr::FromUtf8(base + "sjis"))});
        zero = Call(object.Get(), u"DownloadHtml", {Variant(Bstr::FromUtf8(base + "zero"))});
        missing = Call(object.Get(), u"DownloadHtml", {Variant(Bstr::FromUtf8(base + "missing"))});
        refused = Call(object.Get(), u"DownloadHtml", {Variant(u"http://127.0.0.1:1/")});
        bad = Call(object.Get(), u"DownloadHtml", {Variant(u"file:///etc/passwd")});
    });
    EXPECT_EQ(sjis.BstrValue().Value(), u"<p>\u65e5\u672c\u8a9e</p>");
    EXPECT_EQ(zero.BstrValue().Value(), u"ab");
    EXPECT_EQ(missing.BstrValue().Value(), u"gone");
    // A download that gets no answer gives a null string, not an empty one, and so does a URL that
    // is not HTTP. A script can tell both from an empty page.
    EXPECT_TRUE(refused.BstrValue().IsNull());
    EXPECT_TRUE(bad.BstrValue().IsNull());
    ASSERT_FALSE(server.Requests().empty());
    // A missing header becomes an empty array, so it fails the comparison instead of reading an
    // empty optional.
    EXPECT_EQ(server.Requests()[0].Header("user-agent").value_or(QByteArray()),
              QByteArray("Tovel"));
}

}  // namespace
}  // namespace kavo::tovel
