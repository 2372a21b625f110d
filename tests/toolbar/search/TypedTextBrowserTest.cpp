// Text typed into the toolbar's combo box of a real browser window, with the band created by
// the browser from the registry and its keys coming through the band's accelerator path: Enter
// searches with the engine and code of the list (the page server sees the request), names a
// watched page, starts a download or a script; Shift+Enter opens a new window; the words go into
// the checker's search history, whose list offers them again; a dropped text is submitted too;
// and an engine learnt by the analysis lands in the list file and the engine menu.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <optional>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/file/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "server/engine/SearchHistory.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "tests/toolbar/search/ToolBarsInTheBrowser.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/search/EngineAnalysisDialog.h"
#include "toolbar/search/QuickSearchDialog.h"
#include "toolbar/search/SearchBar.h"
#include "toolbar/search/SearchHookSwitch.h"
#include "toolbar/search/SearchUnit.h"

namespace kavo::search {
namespace {

using kavo::test::WaitUntil;
using test::A;
using test::Item;
using test::ListFile;

class TypedTextBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = f_.Server().Url("/");
        engineFile_ = folder_.Folder().Folder() / "SearchEngine.xml";
        kavo::test::WriteFile(
            engineFile_,
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" +
                A(ListFile(
                    Item("SJIS", base_ + "sjis", "<arg>q=#WORD#&amp;x=1</arg>") +
                    Item("UTF8", base_ + "utf8",
                         "<arg>q=#WORD#</arg><code>UTF8</code><key>u</key>") +
                    Item("EUC", base_ + "euc", "<arg>q=#WORD#</arg><code>EUC</code><key>e</key>") +
                    Item("JIS", base_ + "jis", "<arg>q=#WORD#</arg><code>JIS</code><key>j</key>") +
                    Item("POST", base_ + "post",
                         "<arg>q=#WORD#</arg><method>post</method><key>p</key>"))));
        diary_ = checker_.AddItem("Diary", engine::ItemStatus::NotUpdated, engine::kLevelMiddle,
                                  base_ + "diary");
        for (const char* path : {"/start", "/diary", "/sjis", "/utf8", "/euc", "/jis", "/post"}) {
            f_.Page(path, "<html><body>page</body></html>");
        }
        previousBoxes_ = ui::SetMessageBoxService(&boxes_);
        previousShell_ = ui::SetShellService(&shell_);

        tovel::ToolBarParts parts;
        AddSearchParts(parts);
        parts.runScript = [this](const tovel::ScriptRequest& request) {
            scripts_.push_back(request.name);
        };
        ASSERT_TRUE(test::ServeToolBars(module_, parts, factory_, cookie_));
        browser::InstallBrowserObjects(f_.Process());
        window_ = f_.OpenAndWait(f_.Url("/start"));
        ASSERT_NE(window_, nullptr);
        toolbar_ = test::WaitForToolBar(window_);
        ASSERT_NE(toolbar_, nullptr);
        bar_ = toolbar_->findChild<CSearchBar*>();
        ASSERT_NE(bar_, nullptr);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            window_->close();
            EXPECT_TRUE(WaitUntil([&] { return window_ == nullptr; })) << "the window stays open";
        }
        IgnoreFailure(com::CoRevokeClassObject(cookie_), "on the way out");
        ui::SetMessageBoxService(previousBoxes_);
        ui::SetShellService(previousShell_);
    }

    QWidget* FocusCombo() {
        window_->activateWindow();
        IgnoreFailure(QTest::qWaitForWindowActive(window_),
                      "the focus wait below fails too when the window is not active");
        QComboBox* combo = toolbar_->Combo();
        // A page that has just loaded may take the focus back once.
        const bool focused = WaitUntil(
            [&] {
                if (QApplication::focusWidget() != combo) {
                    combo->setFocus();
                    return false;
                }
                return true;
            },
            5000);
        return focused ? combo : nullptr;
    }

    // Types `utf8` into the combo box and presses Enter with `modifiers`, as the user does.
    void TypeAndEnter(const std::string& utf8, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = FocusCombo();
        ASSERT_NE(focus, nullptr);
        toolbar_->Combo()->setEditText(QString());
        // Key by key where they are plain letters, so that the band sees every release.
        const QString text = QString::fromStdString(utf8);
        bool ascii = true;
        for (const QChar c : text) {
            ascii = ascii && c.unicode() < 0x80;
        }
        if (ascii) {
            QTest::keyClicks(focus, text);
        } else {
            toolbar_->Combo()->setEditText(text);
        }
        QTest::keyClick(focus, Qt::Key_Return, modifiers);
        // Enter posts the submission; it reads the box when it is handled, as a user's next
        // keys would come only after it.
        QCoreApplication::processEvents();
    }

    // The target (as the bytes it stands for) and method of the first request to `path` after
    // `seen` requests.
    std::optional<kavo::test::RecordedRequest> RequestTo(const QByteArray& path, std::size_t seen) {
        std::optional<kavo::test::RecordedRequest> found;
        const bool came = WaitUntil([&] {
            const auto& requests = f_.Server().Requests();
            for (std::size_t i = seen; i < requests.size(); ++i) {
                if (requests[i].target.startsWith(path)) {
                    found = requests[i];
                    return true;
                }
            }
            return false;
        });
        return came ? found : std::nullopt;
    }

    std::string Location() const {
        com::Bstr url;
        EXPECT_EQ(browser::WebBrowser::Of(window_)->get_LocationURL(&url), com::S_OK);
        return url.ToUtf8();
    }

    kavo::test::ToolBarUserFolder folder_;
    kavo::test::InProcessChecker checker_{folder_.Folder()};
    engine::TargetItemRef diary_;
    kavo::test::BrowserFixture f_;
    std::string base_;
    std::filesystem::path engineFile_;
    ui::MessageBoxRecorder boxes_;
    ui::ShellRecorder shell_;
    ui::MessageBoxService* previousBoxes_ = nullptr;
    ui::ShellService* previousShell_ = nullptr;
    std::vector<std::string> scripts_;
    com::ModuleCount module_;
    com::ComPtr<com::ClassFactory> factory_;
    std::uint32_t cookie_ = 0;
    QPointer<browser::BrowserWindow> window_;
    tovel::CKavoToolBar* toolbar_ = nullptr;
    CSearchBar* bar_ = nullptr;
};

TEST_F(TypedTextBrowserTest, EnterSearchesInEachCodeAndTheWordsGoIntoTheHistory) {
    const struct {
        const char* name;
        std::string typed;
        QByteArray path;
        QByteArray method;
        QByteArray target;  // decoded
    } cases[] = {
        {"Shift_JIS, GET", "検索 a", "/sjis", "GET", "/sjis?q=\x8C\x9F\x8D\xF5 a&x=1"},
        {"UTF-8 by its key", "u 検索", "/utf8", "GET", "/utf8?q=\xE6\xA4\x9C\xE7\xB4\xA2"},
        {"EUC-JP", "e 検索", "/euc", "GET", "/euc?q=\xB8\xA1\xBA\xF7"},
        {"ISO-2022-JP", "j 検索", "/jis", "GET", "/jis?q=\x1B$B8!:w\x1B(B"},
        {"POST", "p ab", "/post", "POST", "/post"},
    };
    for (const auto& c : cases) {
        const std::size_t seen = f_.Server().Requests().size();
        TypeAndEnter(c.typed);
        const auto request = RequestTo(c.path, seen);
        ASSERT_TRUE(request.has_value()) << c.name;
        EXPECT_EQ(request->method, c.method) << c.name;
        EXPECT_EQ(QByteArray::fromPercentEncoding(request->target), c.target) << c.name;
        if (c.method == "POST") {
            // "q=%61%62" and the zero byte behind it, as a form.
            EXPECT_EQ(request->Header("Content-Length").value_or(""), "9") << c.name;
            EXPECT_EQ(request->Header("Content-Type").value_or(""),
                      "application/x-www-form-urlencoded")
                << c.name;
        }
    }
    // The words as typed, the latest first; the history list offers them again.
    const std::vector<std::u16string> words = checker_.History().Words();
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[words.size() - 1], u"p ab");
    EXPECT_EQ(words[words.size() - 2], u"j 検索");
    EXPECT_EQ(bar_->Words(), std::vector<std::string>{"ab"});

    // A real right click on the box opens the history list; picking a word searches it here.
    QComboBox* combo = toolbar_->Combo();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            combo->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(combo->lineEdit(), &click);
    ASSERT_TRUE(WaitUntil([&] { return combo->view()->isVisible(); }, 5000));
    ASSERT_EQ(combo->count(), static_cast<int>(words.size()));
    const int jis = combo->count() - 2;
    EXPECT_EQ(combo->itemText(jis), QStringLiteral("j 検索"));
    const std::size_t seen = f_.Server().Requests().size();
    combo->view()->setCurrentIndex(combo->model()->index(jis, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    const auto request = RequestTo("/jis", seen);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(combo->currentText(), QStringLiteral("j 検索"));
}

TEST_F(TypedTextBrowserTest, EnterOpensWatchedPagesStartsDownloadsAndScriptsAndNewWindows) {
    std::size_t seen = f_.Server().Requests().size();
    TypeAndEnter("Diary");
    ASSERT_TRUE(RequestTo("/diary", seen).has_value());
    ASSERT_TRUE(WaitUntil([&] { return Location().ends_with("/diary"); }));

    // The list still shows "Diary" from its last drop-down after the item was renamed: the text
    // no longer names an item and is searched, never taken for that entry.
    toolbar_->Combo()->showPopup();
    toolbar_->Combo()->hidePopup();
    ASSERT_EQ(toolbar_->Combo()->findText(QStringLiteral("Diary")), 0);
    diary_->name = "Renamed";
    seen = f_.Server().Requests().size();
    TypeAndEnter("Diary");
    const auto searched = RequestTo("/sjis", seen);
    ASSERT_TRUE(searched.has_value());
    EXPECT_EQ(QByteArray::fromPercentEncoding(searched->target), "/sjis?q=Diary&x=1");
    ASSERT_TRUE(WaitUntil([&] { return Location().ends_with("/sjis?q=Diary&x=1"); }));

    TypeAndEnter("http://files.example/a.zip");
    TypeAndEnter("ttp://files.example/b.zip");
    // Enter posts the text to the toolbar window.
    ASSERT_TRUE(WaitUntil([&] { return shell_.calls().size() == 2; }, 5000));
    const auto calls = shell_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].target.ends_with("Zunder")) << calls[0].target;
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"http://files.example/a.zip"});
    EXPECT_EQ(calls[1].arguments, std::vector<std::string>{"http://files.example/b.zip"});

    TypeAndEnter("myscript an argument", Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return !scripts_.empty(); }, 5000));
    EXPECT_EQ(scripts_, std::vector<std::string>{"myscript an argument"});

    const auto windows = [] { return browser::TopLevelWindows(QStringLiteral("IEFrame")).size(); };
    const std::size_t before = windows();
    seen = f_.Server().Requests().size();
    TypeAndEnter("new", Qt::ShiftModifier);
    ASSERT_TRUE(RequestTo("/sjis", seen).has_value());
    ASSERT_TRUE(WaitUntil([&] { return windows() == before + 1; }));
    EXPECT_TRUE(Location().ends_with("/sjis?q=Diary&x=1")) << "this window stays: " << Location();
}

TEST_F(TypedTextBrowserTest, TheWordsFollowTheTypingAndDownOpensTheList) {
    QWidget* focus = FocusCombo();
    ASSERT_NE(focus, nullptr);
    // A new toolbar shows the words of the process's last search; start from an empty box.
    toolbar_->Combo()->setEditText(QString());
    QTest::keyClicks(focus, QStringLiteral("one two"));
    EXPECT_EQ(bar_->Words(), (std::vector<std::string>{"one", "two"}));
    QTest::keyClick(focus, Qt::Key_Backspace);
    EXPECT_EQ(toolbar_->Combo()->currentText(), QStringLiteral("one tw"));
    EXPECT_EQ(bar_->Words(), (std::vector<std::string>{"one", "tw"}));
    QTest::keyClick(focus, Qt::Key_Down);
    ASSERT_TRUE(WaitUntil([&] { return toolbar_->Combo()->view()->isVisible(); }, 5000));
    // The list shows the watched pages.
    EXPECT_EQ(toolbar_->Combo()->itemText(0), QStringLiteral("Diary"));
    toolbar_->Combo()->hidePopup();
}

TEST_F(TypedTextBrowserTest, AResultPageOfTheFollowedEngineGivesTheBoxItsWords) {
    const std::u16string page =
        u"http://www.google.co.jp/search?hl=ja&q=%E6%A4%9C%E7%B4%A2+a%20b&ie=UTF-8";
    toolbar_->Events().OnNavigateComplete(nullptr, page);
    EXPECT_EQ(toolbar_->Combo()->currentText(), QStringLiteral("検索 a b "));
    EXPECT_EQ(bar_->Words(), (std::vector<std::string>{A("検索"), "a", "b"}));
    // A site restriction is an operator, not words: the box stays.
    toolbar_->Events().OnNavigateComplete(nullptr, u"http://www.google.co.jp/search?q=site:a.jp+x");
    EXPECT_EQ(toolbar_->Combo()->currentText(), QStringLiteral("検索 a b "));
}

TEST_F(TypedTextBrowserTest, ADroppedTextIsSubmittedAndAnEmptyOneIsNot) {
    QComboBox* combo = toolbar_->Combo();
    const auto drop = [&](const QString& text) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(combo, &enter);
        EXPECT_EQ(enter.isAccepted(), !text.isEmpty());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(combo, &dropped);
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    };
    const std::size_t seen = f_.Server().Requests().size();
    combo->setEditText(QStringLiteral("kept"));
    drop(QString());
    EXPECT_EQ(combo->currentText(), QStringLiteral("kept"));
    drop(QStringLiteral("dropped"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("dropped"));
    const auto request = RequestTo("/sjis", seen);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(QByteArray::fromPercentEncoding(request->target), "/sjis?q=dropped&x=1");
}

TEST_F(TypedTextBrowserTest, AnAnalysedEngineLandsInTheListAndTheEngineMenu) {
    const struct {
        const char* name;  // also the engine's name
        const char* form;  // method and charset of the site's form
        const char* action;
        std::string item;  // the end of the item text
    } cases[] = {
        {"GetSite", "method=get accept-charset=\"utf-8\"", "/site/find",
         "<arg>lang=ja&amp;q=#WORD#</arg>\r\n<code>UTF8</code>\r\n<method>GET</method>"},
        {"PostSite", "method=post accept-charset=\"shift_jis\"", "/site/post",
         "<arg>lang=ja&amp;q=#WORD#</arg>\r\n<code>SJIS</code>\r\n<method>POST</method>"},
    };
    for (const auto& c : cases) {
        f_.Page("/form", QByteArray("<html><head><meta charset=\"utf-8\"></head><body><form id=f "
                                    "action=\"") +
                             c.action + "\" " + c.form +
                             "><input name=lang value=ja><input name=q value=\"検索解析\"></form>"
                             "</body></html>");
        ASSERT_TRUE(f_.NavigateAndWait(window_, f_.Url("/form"))) << c.name;
        ASSERT_TRUE(bar_->HandleCommand(kAnalysisCommand));
        ASSERT_TRUE(bar_->AnalysisArmed());

        // The dialog runs a loop of its own: once it is up, name the engine, add it, close it.
        bool added = false;
        QTimer driver;
        driver.setInterval(50);
        QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
            auto* dialog = qobject_cast<EngineAnalysisDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            driver.stop();
            dialog->NameEdit()->setText(QString::fromLatin1(c.name));
            dialog->AddButton()->click();
            added = true;
            dialog->reject();
        });
        driver.start();
        // The form's own page must be the one that runs the script: a document that is still on
        // its way out would take the call and lose it.
        ASSERT_TRUE(WaitUntil([&] {
            // Shared with the answer, which may come after this wait has given up.
            auto ready = std::make_shared<std::optional<bool>>();
            window_->Page()->runJavaScript(QStringLiteral("!!document.getElementById('f')"),
                                           [ready](const QVariant& v) { *ready = v.toBool(); });
            WaitUntil([&] { return ready->has_value(); }, 2000);
            return ready->value_or(false);
        })) << c.name;
        window_->Page()->runJavaScript(QStringLiteral("document.getElementById('f').submit()"));
        ASSERT_TRUE(WaitUntil([&] { return added; }, 20000))
            << c.name << "; boxes shown: " << boxes_.count() << ", last: " << boxes_.last().caption
            << "; still armed: " << bar_->AnalysisArmed();
        EXPECT_FALSE(bar_->AnalysisArmed()) << c.name;

        const std::string file = file::ReadWholeFile(engineFile_).value_or("");
        EXPECT_NE(file.find(std::string("<name>") + c.name + "</name>\r\n<href>" + base_ +
                            std::string(c.action).substr(1) + "</href>"),
                  std::string::npos)
            << file;
        EXPECT_NE(file.find(c.item), std::string::npos) << c.name << "\n" << file;
        // The menu reads the file afresh: the new engine is its last engine.
        SearchEngineFile list(engineFile_, boxes_);
        const SearchEngineTreeRef tree = list.Load();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->entries.back()->name, c.name);
    }
}

TEST_F(TypedTextBrowserTest, TheHotKeyOpensTheQuickSearchAndTheMenuSwitchesTheAddressBarSearch) {
    // Two releases of Shift in the page, as the content window reports them.
    QTimer driver;
    driver.setInterval(50);
    bool typed = false;
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
        auto* dialog = qobject_cast<QuickSearchDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        driver.stop();
        dialog->Edit()->setText(QStringLiteral("e 検索"));
        QTest::keyClick(dialog->Edit(), Qt::Key_Return);
        typed = true;
    });
    driver.start();
    const std::size_t seen = f_.Server().Requests().size();
    // Key reports are never taken from the page.
    EXPECT_FALSE(toolbar_->Events().OnContentInput(tovel::KM_CONTENT_KEYUP, 16, 0));
    EXPECT_FALSE(toolbar_->Events().OnContentInput(tovel::KM_CONTENT_KEYUP, 16, 0));
    const auto request = RequestTo("/euc", seen);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(QByteArray::fromPercentEncoding(request->target), "/euc?q=\xB8\xA1\xBA\xF7");
    EXPECT_EQ(toolbar_->Combo()->currentText(), QStringLiteral("e 検索"));

    // "アドレスバー検索をする": checked while the hook is listed; choosing it switches and says so.
    ASSERT_TRUE(SwitchSearchHookOn());
    const auto checked = [&] {
        std::unique_ptr<QMenu> menu = toolbar_->Menu().Prepare(tovel::kMainMenu);
        QAction* item =
            menu ? tovel::FindCommand(*menu, tovel::command::kAddressBarSearch) : nullptr;
        return item != nullptr && item->isChecked();
    };
    EXPECT_TRUE(checked());
    const std::size_t boxes = boxes_.count();
    ASSERT_TRUE(toolbar_->Menu().Dispatch(tovel::command::kAddressBarSearch));
    EXPECT_FALSE(IsSearchHookOn());
    EXPECT_FALSE(checked());
    ASSERT_EQ(boxes_.count(), boxes + 1);
    EXPECT_EQ(boxes_.calls().back().caption, "Tovel");
    ASSERT_TRUE(toolbar_->Menu().Dispatch(tovel::command::kAddressBarSearch));
    EXPECT_TRUE(IsSearchHookOn());
}

}  // namespace
}  // namespace kavo::search
