// The search bar's word buttons on real pages in a real browser window: Find goes through a
// frameset's frames and wraps, highlighting marks every word in the page and its same-origin
// inline frames and switching off gives the page back, the batch calls change the page as the
// step-by-step loops do, and the parent address button lists and opens the folders above.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "platform/browser/WebBrowser.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/SearchBar.h"

namespace kavo::search {
namespace {

using kavo::test::WaitUntil;
using test::A;

constexpr const char* kHead = "<html><head><meta charset='utf-8'></head>";

class PageWordsBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        browser::InstallBrowserObjects(f_.Process());
        f_.Page("/start", "<html><body>start</body></html>");
        window_ = f_.OpenAndWait(f_.Url("/start"));
        ASSERT_NE(window_, nullptr);
        bar_ = MakeBar(true);
    }
    void TearDown() override { bar_.reset(); }

    std::unique_ptr<CSearchBar> MakeBar(bool batch) {
        SearchBarOptions options;
        options.engineFile = kavo::test::MakeTempDir("engines") / "SearchEngine.xml";
        options.messages = &boxes_;
        options.batchPageCalls = batch;
        auto bar = std::make_unique<CSearchBar>(nullptr, std::move(options));
        bar->SetBrowser(browser::WebBrowser::Of(window_).Get());
        return bar;
    }

    QVariant Eval(const QString& script) { return window_->Page()->Bridge().Evaluate(script); }

    // Opens `path` and waits until every frame of it has loaded.
    void Open(const QByteArray& path, int frames) {
        ASSERT_TRUE(f_.NavigateAndWait(window_, f_.Url(path)));
        ASSERT_TRUE(WaitUntil([&] {
            return Eval(
                       QStringLiteral(
                           "(function(){var n=0;for(var i=0;i<frames.length;i++){try{"
                           "if(frames[i].document.readyState==='complete'&&frames[i].document.body)"
                           "n++;}catch(e){n++;}}return n;})()"))
                       .toInt() == frames;
        }));
        bar_->ResetPage();
    }

    // Where the selection is ("top", or "f" and the frame's index, then ":" the id of the
    // element around it and "@" its offset); every selection is cleared afterwards.
    std::string TakeSelection() {
        return Eval(
                   QStringLiteral("(function(){var out='';var ws=[window];"
                                  "for(var i=0;i<frames.length;i++)ws.push(frames[i]);"
                                  "ws.forEach(function(w,i){try{var s=w.getSelection();"
                                  "if(s&&s.rangeCount&&!s.isCollapsed)out+=(i?'f'+(i-1):'top')+':'+"
                                  "s.anchorNode.parentElement.id+'@'+s.anchorOffset+' ';"
                                  "s.removeAllRanges();}catch(e){}});return out.trim();})()"))
            .toString()
            .toStdString();
    }

    // The finds of `count` presses of a word button.
    using Finds = std::vector<std::string>;
    Finds Presses(int command, int count) {
        Finds out;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(bar_->HandleCommand(command)) << command;
            out.push_back(TakeSelection());
        }
        return out;
    }

    QString BodyHtml(const QString& window = QStringLiteral("window")) {
        return Eval(window + QStringLiteral(".document.body.innerHTML")).toString();
    }

    kavo::test::BrowserFixture f_;
    browser::BrowserWindow* window_ = nullptr;
    ui::MessageBoxRecorder boxes_;
    std::unique_ptr<CSearchBar> bar_;
};

TEST_F(PageWordsBrowserTest, FindGoesThroughTheFramesOfAFramesetAndWraps) {
    f_.Page("/fs",
            "<html><frameset cols='50%,50%'><frame src='/f1'><frame src='/f2'></frameset></html>");
    f_.Page("/f1", "<html><body><b id=a>apple</b> and <b id=b>Apple</b></body></html>");
    f_.Page("/f2", "<html><body><b id=c>APPLE</b> pie</body></html>");
    Open("/fs", 2);
    bar_->SetWords("apple");
    // Forward: the first frame's hits, the second's, then one press with no hit at the wrap.
    EXPECT_EQ(Presses(kFindNextCommand, 5), Finds({"f0:a@0", "f0:b@0", "f1:c@0", "", "f0:a@0"}));
    // Backward from there: no hit before it in the first frame, so the wrap; then from the last.
    EXPECT_EQ(Presses(kFindPreviousCommand, 4), Finds({"", "f1:c@0", "f0:b@0", "f0:a@0"}));
    // Another word starts again at the first document.
    bar_->SetWords("pie");
    EXPECT_EQ(Presses(kFindNextCommand, 1), Finds({"f1:@1"}));
}

TEST_F(PageWordsBrowserTest, FindInOneDocumentWrapsInTheSameFindAndTakesAdjacentHits) {
    f_.Page("/one",
            QByteArray(kHead) + "<body><p id=p>abab ab</p><p id=q>表示とソフト</p></body></html>");
    Open("/one", 0);
    bar_->SetWords("ab");
    EXPECT_EQ(Presses(kFindNextCommand, 4), Finds({"top:p@0", "top:p@2", "top:p@5", "top:p@0"}));
    EXPECT_EQ(Presses(kFindPreviousCommand, 3), Finds({"top:p@5", "top:p@2", "top:p@0"}));
    // Double-byte words whose second byte is a backslash in the ANSI code page.
    bar_->SetWords(A("ソフト 表示"));
    EXPECT_EQ(Presses(kFindNextCommand, 1), Finds({"top:q@3"}));
    bar_->NextWord();
    EXPECT_EQ(TakeSelection(), "top:q@0");
    EXPECT_EQ(bar_->WordCounts().at(A("表示")), 1);
}

TEST_F(PageWordsBrowserTest, HighlightMarksEveryWordInThePageAndItsFramesAndOffRestoresIt) {
    const QByteArray other = "http://localhost:" + QByteArray::number(f_.Url("/").port()) + "/f2";
    f_.Page("/if", QByteArray(kHead) +
                       "<body><p>Apple pie, 表示 &lt;b&gt; and apple</p><iframe src='/f2'></iframe>"
                       "<iframe src='" +
                       other + "'></iframe><style>.apple{color:red}</style></body></html>");
    f_.Page("/f2", QByteArray(kHead) + "<body><p>apple &lt;b&gt; crumble pie</p></body></html>");
    Open("/if", 2);
    const QString top = BodyHtml();
    const QString inner = BodyHtml(QStringLiteral("frames[0]"));
    bar_->SetWords(A("apple pie 表示 <b> crumble"));
    QToolButton* button = bar_->Button(kHighlightCommand);
    button->click();
    EXPECT_TRUE(button->isChecked());
    // Four words at most, in their colours; the frame of the other origin is left out quietly.
    EXPECT_EQ(bar_->HighlightCount(), 4u);
    EXPECT_EQ(bar_->WordCounts().at("apple"), 3);
    EXPECT_EQ(bar_->WordCounts().at("pie"), 2);
    EXPECT_EQ(bar_->WordCounts().at(A("表示")), 1);
    EXPECT_EQ(bar_->WordCounts().at("<b>"), 2);
    EXPECT_FALSE(bar_->WordCounts().contains("crumble"));
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("「apple」: 3 件")))
        << button->toolTip().toStdString();
    const QString marks = QStringLiteral(
        "(function(d){return Array.from(d.querySelectorAll('span[id^=TovelHighlight]')).map("
        "function(s){return "
        "s.id.slice(14)+s.style.backgroundColor+':'+s.textContent;}).join(',');})");
    EXPECT_EQ(Eval(marks + QStringLiteral("(document)")).toString(),
              QStringLiteral(
                  "0yellow:Apple,1lightskyblue:pie,2chartreuse:表示,3salmon:<b>,0yellow:apple"));
    EXPECT_EQ(Eval(marks + QStringLiteral("(frames[0].document)")).toString(),
              QStringLiteral("0yellow:apple,3salmon:<b>,1lightskyblue:pie"));
    EXPECT_EQ(Eval(QStringLiteral("document.querySelector('style').textContent")).toString(),
              QStringLiteral(".apple{color:red}"));

    button->click();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(bar_->HighlightCount(), 0u);
    EXPECT_EQ(BodyHtml(), top);
    EXPECT_EQ(BodyHtml(QStringLiteral("frames[0]")), inner);

    // Ctrl+T's toggle, and new words switch highlighting off.
    bar_->ToggleHighlight();
    EXPECT_TRUE(button->isChecked());
    bar_->SetWords("crumble");
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(BodyHtml(), top);
    EXPECT_EQ(BodyHtml(QStringLiteral("frames[0]")), inner);
}

TEST_F(PageWordsBrowserTest, BatchCallsChangeThePageAsTheStepByStepLoopsDo) {
    struct Case {
        const char* name;
        const char* body;
        const char* words;
        const char* text;  // the page's text after switching off
        std::map<std::string, int> counts;
    };
    const Case cases[] = {
        // Adjacent hits, a hit across elements, words inside other words' marks, case, markup.
        {"mixed",
         "<p>abab <i>a</i>bc ABC xabcx</p><p>&lt;b&gt; 検索検索 <b>ab</b></p><ul><li>Bc</li></ul>",
         "ab BC <b> 検索",
         "abab abc ABC xabcx<b> 検索検索 abBc",
         {{"ab", 6}, {"BC", 4}, {"<b>", 1}, {A("検索"), 2}}},
        // Only plain wraps: later words are found in the nodes the earlier ones split, "wo"
        // inside the marks of "two".
        {"plain",
         "<p>one two one</p><p>twoone <b>one</b>two</p><p>xx</p>",
         "one two wo x",
         "one two onetwoone onetwoxx",
         {{"one", 4}, {"two", 3}, {"wo", 3}, {"x", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/") + c.name;
        f_.Page(path, QByteArray(kHead) + "<body>" + c.body + "</body></html>");
        Open(path, 0);
        bar_->SetWords(A(c.words));
        bar_->HighlightOn();
        const QString batch = BodyHtml();
        EXPECT_EQ(bar_->WordCounts(), c.counts);

        Open(path, 0);
        auto loop = MakeBar(false);
        loop->SetWords(A(c.words));
        loop->HighlightOn();
        EXPECT_EQ(BodyHtml(), batch);
        EXPECT_EQ(loop->WordCounts(), c.counts);
        // Switching off by the loop gives the text back.
        loop->HighlightOff();
        EXPECT_EQ(Eval(QStringLiteral("document.body.textContent")).toString(),
                  QString::fromUtf8(c.text));
        EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('span').length")).toInt(), 0);
    }
}

TEST_F(PageWordsBrowserTest, ANewPageStartsWithoutMarksAndFindsAfresh) {
    f_.Page("/a", "<html><body><p id=a>word</p></body></html>");
    f_.Page("/b", "<html><body><p id=b>x word</p></body></html>");
    Open("/a", 0);
    bar_->SetWords("word");
    bar_->ToggleHighlight();
    EXPECT_EQ(bar_->HighlightCount(), 1u);
    Open("/b", 0);  // resets, as the toolbar does at BeforeNavigate2
    EXPECT_EQ(bar_->HighlightCount(), 0u);
    EXPECT_FALSE(bar_->Button(kHighlightCommand)->isChecked());
    EXPECT_EQ(Presses(kFindPreviousCommand, 1), Finds({"top:b@2"}));
    // A navigation that resets the bar while the page is still answering a Find ends that Find;
    // the next one starts afresh.
    QTimer::singleShot(0, bar_.get(), [this] { bar_->ResetPage(); });
    EXPECT_EQ(Presses(kFindNextCommand, 2), Finds({"", "top:b@2"}));
    // Without a browser nothing is highlighted and the button springs back.
    bar_->SetBrowser(nullptr);
    bar_->ResetPage();
    bar_->Button(kHighlightCommand)->click();
    EXPECT_FALSE(bar_->Button(kHighlightCommand)->isChecked());
}

TEST_F(PageWordsBrowserTest, WordMenuPicksTheWordAndFindsItInTheButtonsDirection) {
    f_.Page("/w", "<html><body><p id=p>one two one two</p></body></html>");
    Open("/w", 0);
    bar_->SetWords("one two");
    QMenu menu;
    bar_->FillWordMenu(menu, kFindPreviousCommand);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("one"));
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_FALSE(menu.actions()[1]->isChecked());
    menu.actions()[1]->trigger();
    EXPECT_EQ(bar_->CurrentWordIndex(), 1u);
    EXPECT_EQ(bar_->Button(kFindNextCommand)->text(), QStringLiteral("two"));
    EXPECT_EQ(TakeSelection(), "top:p@12");  // backward: the last "two"
    // Ctrl+Q goes round to the first word and finds it forward.
    bar_->NextWord();
    EXPECT_EQ(bar_->CurrentWordIndex(), 0u);
    EXPECT_EQ(TakeSelection(), "top:p@0");
}

TEST_F(PageWordsBrowserTest, ParentButtonOpensTheFolderAboveAndItsMenuListsTheRest) {
    f_.Page("/d/e/page.html", "<html><body>deep</body></html>");
    f_.Page("/d/", "<html><body>d</body></html>");
    f_.Page("/d/e/", "<html><body>e</body></html>");
    Open("/d/e/page.html", 0);
    const std::string root = f_.Url("/").toString().toStdString();
    const std::string port = std::to_string(f_.Url("/").port());
    QMenu menu;
    bar_->FillParentMenu(menu);
    std::vector<std::string> entries;
    for (QAction* action : menu.actions()) {
        entries.push_back(action->text().toStdString());
    }
    EXPECT_EQ(entries, std::vector<std::string>(
                           {root + "d/e/", root + "d/", root, "http://0.0.1:" + port + "/",
                            "http://0.1:" + port + "/", "http://1:" + port + "/"}));
    const auto location = [&] {
        com::Bstr url;
        EXPECT_EQ(browser::WebBrowser::Of(window_)->get_LocationURL(&url), com::S_OK);
        return url.ToUtf8();
    };
    menu.actions()[1]->trigger();
    ASSERT_TRUE(WaitUntil([&] { return location() == root + "d/"; })) << location();
    EXPECT_TRUE(bar_->HandleCommand(kParentAddressCommand));
    ASSERT_TRUE(WaitUntil([&] { return location() == root; })) << location();
    // The root has no parent: the button does nothing and the menu stays empty.
    QMenu empty;
    bar_->FillParentMenu(empty);
    EXPECT_TRUE(empty.actions().isEmpty());
}

}  // namespace
}  // namespace kavo::search
