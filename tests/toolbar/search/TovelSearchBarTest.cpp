// Tovel.so in a real browser window puts the search bar on its toolbar: the first engine of the
// user's list on the engine button, and the engine menu, opened by a click, picks another.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/toolbar/band/OskelBesideTovel.h"

namespace kavo {
namespace {

using test::WaitUntil;

void* g_library = nullptr;

// The list the library's first toolbar copies into the per-user folder.
const char kEngines[] =
    "<searchengine>"
    "<item><name>First</name><href>http://first.example/</href><arg>q=#WORD#</arg></item>"
    "<search class=\"More\"><item><name>Second</name><href>http://second.example/</href>"
    "<arg>q=#WORD#</arg></item></search><item><name></name><href></href></item>"
    "</searchengine>";

class TovelSearchBarTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A program folder of the test's own, so that the per-user folder beside the library
        // is this test's.
        const std::filesystem::path library = test::InstallTovelBesideOskel();
        ASSERT_FALSE(library.empty());
        test::WriteFile(library.parent_path() / "Default" / "SearchEngine.xml", kEngines);
        test::WriteFile(test::TovelProgram().UserFolder() / "SearchEngine.xml", kEngines);
        std::string error;
        g_library = test::LoadAndRegisterTovel(library, error);
        ASSERT_NE(g_library, nullptr) << error;
    }
    static void TearDownTestSuite() { test::UninstallTovelBesideOskel(); }
};

TEST_F(TovelSearchBarTest, TheToolbarShowsTheBarAndItsEngineMenuPicksAnEngine) {
    test::BrowserFixture f;
    browser::InstallBrowserObjects(f.Process());
    f.Page("/a", "<html><body>a</body></html>");
    QPointer<browser::BrowserWindow> w = f.OpenAndWait(f.Url("/a"));
    ASSERT_NE(w, nullptr);
    QWidget* toolbar = nullptr;
    QWidget* bar = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        toolbar = browser::FindDescendant(w, QStringLiteral("KAVOKAVOTOOLBAR"));
        bar = toolbar != nullptr ? browser::FindDescendant(toolbar, QStringLiteral("KavoSearhBar"))
                                 : nullptr;
        return bar != nullptr && bar->isVisible();
    }));
    auto* engine = bar->findChild<QToolButton*>(QStringLiteral("searchBarButton2004"));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->text(), QStringLiteral("First"));
    EXPECT_GT(bar->width(), 0);
    EXPECT_LE(bar->geometry().right(), toolbar->width());

    // The menu runs its own loop: once it is up, go down to the submenu, open it and take its
    // first engine, with keys as a user would.
    QStringList seen;
    QTimer picker;
    picker.setInterval(50);
    QObject::connect(&picker, &QTimer::timeout, &picker, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << (action->menu() != nullptr ? action->text() + QStringLiteral(">")
                                                : action->text());
        }
        if (texts.contains(QStringLiteral("Second"))) {
            picker.stop();
            QTest::keyClick(menu, Qt::Key_Return);
        } else if (seen.isEmpty()) {
            seen = texts;
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Right);
        }
    });
    picker.start();
    QTest::mouseClick(engine, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return engine->text() == QStringLiteral("Second"); }, 5000))
        << seen.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("検索エンジンの解析")));

    w->close();
    ASSERT_TRUE(WaitUntil([&] { return w == nullptr; }));
}

// The library serves the address-bar hook its registration switched on; it asks the real Oskel
// for an item of the typed name and, with none, searches with the first engine of the list.
TEST_F(TovelSearchBarTest, TheLibrarysSearchHookTranslatesThroughOskel) {
    com::ComPtr<browser::IURLSearchHook> hook;
    ASSERT_EQ(com::CoCreateInstance(com::MakeGuid("{37C5E1A4-8D02-4B96-A73F-D4E9016BC258}"),
                                    com::CLSCTX_INPROC_SERVER, &hook),
              com::S_OK);
    std::u16string buffer(64, u'\0');
    buffer.replace(0, 3, u"abc");
    EXPECT_EQ(hook->Translate(buffer.data(), 64), com::S_OK);
    EXPECT_EQ(std::u16string(buffer.c_str()), u"http://first.example/?q=%61%62%63");
}

}  // namespace
}  // namespace kavo
