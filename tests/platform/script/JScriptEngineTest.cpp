// The JScript engine: named items and their members as globals in any case, syntax and run-time
// errors with their lines, interruption from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/Hresult.h"
#include "tests/platform/script/ScriptTestObjects.h"

namespace kavo::script {
namespace {

using test::Calculator;
using test::RecordingSite;

// One script run: the object scripts work on, the site that collects errors, the engine and the
// results of its two stages. The site is built from the object, so `object` has to stay declared
// before `site`.
struct EngineRun {
    com::ComPtr<Calculator> object = com::MakeComObject<Calculator>();
    com::ComPtr<RecordingSite> site = com::MakeComObject<RecordingSite>(object.Get());
    com::ComPtr<IActiveScript> engine;
    // Both results start as failures, so a stage that was not reached cannot pass for a success.
    // An ASSERT in Prepare leaves only Prepare, and `parsed` then still holds E_FAIL.
    com::HRESULT parsed = com::E_FAIL;
    com::HRESULT ran = com::E_FAIL;

    void Prepare(const std::u16string& code, const std::u16string& language = u"JScript") {
        RegisterScriptEngines();
        com::GUID clsid{};
        ASSERT_EQ(com::CLSIDFromString(language, &clsid), com::S_OK);
        ASSERT_EQ(com::CoCreateInstance(clsid, com::CLSCTX_ALL, engine.GetAddressOf()), com::S_OK);
        com::ComPtr<IActiveScriptParse> parse;
        ASSERT_EQ(engine->QueryInterface(IActiveScriptParse::iid, parse.ReleaseAndGetVoidAddress()),
                  com::S_OK);
        ASSERT_EQ(engine->SetScriptSite(site.Get()), com::S_OK);
        // Visible makes `Obj` itself a name in the script, global members makes its methods and
        // properties callable without it; the tests write both `Obj.add(5, 6)` and `add(1, 2)`.
        // The item must be known before the text is parsed in its name.
        ASSERT_EQ(engine->AddNamedItem(com::Bstr(u"Obj"),
                                       SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS),
                  com::S_OK);
        ASSERT_EQ(parse->InitNew(), com::S_OK);
        // The starting line passed is 0, so the lines that errors report count from 0.
        parsed = parse->ParseScriptText(com::Bstr(code), com::Bstr(u"Obj"), nullptr, com::Bstr(), 0,
                                        0, 0, nullptr, nullptr);
    }
    // Parsing only loads the text; the move to the connected state runs it. After a syntax error
    // that move is skipped and `ran` keeps E_FAIL.
    void Execute(const std::u16string& code) {
        Prepare(code);
        if (parsed == com::S_OK) {
            ran = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
        }
        EXPECT_EQ(engine->Close(), com::S_OK);
    }
};

TEST(JScriptEngineTest, LanguageNamesAndTheClassIdNameTheEngine) {
    RegisterScriptEngines();
    for (const char16_t* name :
         {u"JScript", u"javascript", u"ECMAScript", u"{F414C260-6AC0-11CF-B6D1-00AA00BBBB58}"}) {
        com::GUID clsid{};
        EXPECT_EQ(com::CLSIDFromString(name, &clsid), com::S_OK) << com::Utf16ToUtf8(name);
        EXPECT_EQ(clsid, CLSID_JScript);
    }
    com::GUID clsid{};
    EXPECT_NE(com::CLSIDFromString(u"VBScript", &clsid), com::S_OK);
    // The name has to match whole: a trailing space is not trimmed away.
    EXPECT_NE(com::CLSIDFromString(u"JScript ", &clsid), com::S_OK);
}

TEST(JScriptEngineTest, TheItemsMembersAreGlobalNamesInAnyCase) {
    EngineRun run;
    // The sums are 3 + 7 + 11 = 21. The last line reads Obj.nAmE, still "n", before it assigns,
    // which gives "x" + "21" + "function" + "n".
    run.Execute(
        u"var a = add(1, 2) + ADD(3, 4) + Obj.add(5, 6);\n"
        u"Name = 'n';\n"
        u"name = 'x' + a + (typeof Count) + Obj.nAmE;\n");
    EXPECT_EQ(run.ran, com::S_OK);
    EXPECT_TRUE(run.site->errors.empty());
    EXPECT_EQ(run.object->name_.Value(), u"x21functionn");
    EXPECT_EQ(run.object->counted, 0) << "reading a method must not call it";
}

TEST(JScriptEngineTest, ScriptFunctionsReachTheObjectAsDispatchObjects) {
    EngineRun run;
    // CallBack passes 20 to the script function, which answers 21; String turns that into text for
    // the Name property.
    run.Execute(u"Name = String(CallBack(function (x) { return x + 1; }));\n");
    EXPECT_TRUE(run.site->errors.empty());
    EXPECT_EQ(run.object->name_.Value(), u"21");
}

TEST(JScriptEngineTest, ErrorsReachTheSiteWithTheLineOfTheText) {
    struct Case {
        const char* name;
        std::u16string code;
        bool parses;
        std::uint32_t line;
        std::u16string inDescription;
    };
    const Case cases[] = {
        {"syntax error on the first line", u"var b = ;\nvar a = 1;\n", false, 0, u""},
        {"syntax error further down", u"var a = 1;\n\nvar b = ;\n", false, 2, u""},
        {"thrown error", u"var a = 1;\nthrow new Error('boom');\n", true, 1, u"boom"},
        {"thrown string", u"\n\n\nthrow 'plain';\n", true, 3, u"plain"},
        {"member that fails", u"var a = 1;\nFail();\n", true, 1, u"Fail"},
        {"member that raises", u"Raise();\n", true, 0, u"out of paper"},
        {"throw in a callback",
         u"var a = 1;\nCallBack(function () {\n  throw new Error('in');\n});\n", true, 1, u"in"},
        {"unknown name", u"nothing();\n", true, 0, u"nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        run.Execute(c.code);
        EXPECT_EQ(run.parsed == com::S_OK, c.parses);
        // Each case gives exactly one report, a syntax error included. ASSERT guards the reads of
        // errors[0] below.
        ASSERT_EQ(run.site->errors.size(), 1u);
        EXPECT_EQ(run.site->errors[0].line, c.line);
        // An empty expected text is found in every description, so the syntax cases check only the
        // line.
        EXPECT_NE(run.site->errors[0].description.find(c.inDescription), std::u16string::npos)
            << com::Utf16ToUtf8(run.site->errors[0].description);
    }
}

TEST(JScriptEngineTest, AnEmptyTextRunsWithoutError) {
    EngineRun run;
    run.Execute(u"");
    EXPECT_EQ(run.parsed, com::S_OK);
    EXPECT_EQ(run.ran, com::S_OK);
    EXPECT_TRUE(run.site->errors.empty());
}

TEST(JScriptEngineTest, AnInterruptFromAnotherThreadEndsAnEndlessLoopWithoutAReport) {
    EngineRun run;
    // Setting Name adds an entry to `threads`, which tells the stopper that the script has begun.
    // The catch inside the outer loop would restart the inner one if a script could catch the
    // interrupt.
    run.Prepare(u"Name = 'started';\nwhile (true) { try { for (;;) {} } catch (e) { } }\n");
    ASSERT_EQ(run.parsed, com::S_OK);
    com::HRESULT interrupted = com::E_FAIL;
    std::thread stopper([&] {
        while (run.object->threads.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Gives the script time to get from the assignment into the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        interrupted = run.engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
    });
    // This call does not return until the script ends, so the interrupt has to come from the other
    // thread. EXPECT lets the test go on to the join; leaving here would destroy a joinable
    // std::thread and terminate the process.
    EXPECT_EQ(run.engine->SetScriptState(SCRIPTSTATE_CONNECTED), com::S_OK);
    stopper.join();
    EXPECT_EQ(interrupted, com::S_OK);
    EXPECT_EQ(run.engine->Close(), com::S_OK);
    EXPECT_TRUE(run.site->errors.empty());
}

}  // namespace
}  // namespace kavo::script
