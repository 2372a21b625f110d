// Band hosting against a real band library registered into the test registry: bands from the
// Toolbar key are made, sited and shown at window creation; keys reach the band with the focus;
// explorer bars come and go by class id; typed text goes to the URL search hooks in order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "harness/browser/TestBand.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ComText.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/browser/band/BandHost.h"
#include "platform/browser/band/ComponentCategories.h"
#include "platform/com/Activation.h"
#include "platform/registry/Registry.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::BrowserFixture;
using test::WaitUntil;

// The band library is loaded into this process and writes its log as a property of the application
// object, so both sides share it without linking to each other.
QStringList Log() {
    return qApp->property(test::kTestBandLog).toStringList();
}

// The log lines that begin with `who`, without the key lines (which depend on the focus).
QStringList LogOf(const QString& who) {
    QStringList out;
    for (const QString& line : Log()) {
        if (line.startsWith(who + QStringLiteral(": ")) &&
            !line.contains(QLatin1String(": key "))) {
            // Cuts the name and the two characters ": " after it, so "band: ShowDW 1" becomes
            // "ShowDW 1".
            out << line.mid(who.size() + 2);
        }
    }
    return out;
}

// Registers the test band library once for the whole suite and starts each test with an empty log.
// The registrations stay in place between tests, so a test that adds more has to take them away
// again.
class BandHostingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The library stays loaded after this, and it is registered through its own entry point,
        // as regsvr32 would do it.
        void* library = dlopen(KAVO_TEST_BAND, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        auto reg =
            reinterpret_cast<com::DllRegisterServerFn>(dlsym(library, com::kDllRegisterServer));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), com::S_OK);
    }
    void SetUp() override {
        // The log belongs to the application and outlives a test; without this, lines of an
        // earlier window would be counted.
        qApp->setProperty(test::kTestBandLog, QStringList());
        options_.defaultSearch = QStringLiteral("http://127.0.0.1:1/never?q=%1");
    }

    // A window of a process with the standard COM set-up, on a page of its server.
    BrowserWindow* Open(BrowserFixture& f) {
        // Comes before the window is opened, because bands are made while the window is created.
        InstallBrowserObjects(f.Process());
        f.Page("/page", "<html><head><title>Page</title></head><body>page</body></html>");
        return f.OpenAndWait(f.Url("/page"));
    }

    BrowserOptions options_;
};

TEST_F(BandHostingTest, RegisteredBandIsMadeSitedSizedAndShownThenClosedWithTheWindow) {
    // Entries that name no class, or no class id at all, are passed over.
    const registry::Key toolbar = registry::Key::Create(
        registry::Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar");
    // A well-formed class id that no class is registered for; the next entry is not a class id at
    // all.
    ASSERT_TRUE(toolbar.SetBinary("{00000000-1111-2222-3333-444444444444}", {}));
    ASSERT_TRUE(toolbar.SetBinary("not a class id", {}));
    BrowserFixture f(options_);
    // Turns null when the window is deleted, which is how the end of the closing is noticed below.
    QPointer<BrowserWindow> w = Open(f);
    ASSERT_NE(w, nullptr);
    const QString url = f.Url("/page").toString();
    // The band hears of the loaded page through its own event connection, so its log is awaited
    // separately from the page.
    ASSERT_TRUE(WaitUntil([&] {
        return LogOf(QStringLiteral("band")).contains(QStringLiteral("DocumentComplete ") + url);
    })) << Log().join(QLatin1Char('\n')).toStdString();
    // The band gets its site first, asks it for focus handling and the browser, is then asked for
    // its size, and is shown last.
    EXPECT_EQ(LogOf(QStringLiteral("band")).mid(0, 5),
              (QStringList{QStringLiteral("SetSite window=ReBarWindow32"),
                           QStringLiteral("site input"), QStringLiteral("browser hwnd=IEFrame"),
                           QStringLiteral("GetBandInfo 0"), QStringLiteral("ShowDW 1")}));
    // Explorer bars are made only when shown.
    EXPECT_TRUE(LogOf(QStringLiteral("bar")).isEmpty());
    // A band that refuses its site is dropped (and freed); the bands after it still come.
    EXPECT_EQ(LogOf(QStringLiteral("refuser")),
              (QStringList{QStringLiteral("SetSite refused"), QStringLiteral("destroyed")}));

    BandHost* host = BandHost::Of(w);
    ASSERT_NE(host, nullptr);
    // A band that refused leaves neither an object nor an empty site window behind.
    EXPECT_EQ(host->BandObject(test::kRefusingBandClsid), nullptr);
    EXPECT_EQ(host->SiteWindow(test::kRefusingBandClsid), nullptr);
    QWidget* site = host->SiteWindow(test::kTestBandClsid);
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(w->BandArea()->isAncestorOf(site));
    EXPECT_EQ(site->height(), 26);  // GetBandInfo's actual height
    QWidget* band = FindDescendant(site, QString::fromLatin1(test::kTestBandWindowClass));
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    // The band's window fills its site completely.
    EXPECT_EQ(band->geometry(), site->rect());

    w->close();
    ASSERT_TRUE(WaitUntil([&] { return w == nullptr; }));
    const QStringList tail = LogOf(QStringLiteral("band"));
    // A missing line gives -1. The first check rules that out for OnQuit, and the chain of
    // comparisons then rules it out for the later lines too.
    const auto at = [&](const char* line) { return tail.indexOf(QString::fromLatin1(line)); };
    EXPECT_GE(at("OnQuit"), 0) << tail.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(at("OnQuit"), at("CloseDW"));
    EXPECT_LT(at("CloseDW"), at("SetSite null"));
    EXPECT_LT(at("SetSite null"), at("destroyed"));
    // The site is taken away once, although both the closing and the release of the band could do
    // it.
    EXPECT_EQ(tail.count(QStringLiteral("SetSite null")), 1);
}

TEST_F(BandHostingTest, KeysReachTheBandWhileItHasTheFocus) {
    BrowserFixture f(options_);
    BrowserWindow* w = Open(f);
    ASSERT_NE(w, nullptr);
    // A widget gets the keyboard focus only in an active window, so this has to come before
    // setFocus.
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* edit = qobject_cast<QLineEdit*>(
        FindDescendant(w->BandArea(), QString::fromLatin1(test::kTestBandWindowClass)));
    ASSERT_NE(edit, nullptr);
    QSignalSpy focus(BandHost::Of(w), &BandHost::bandFocusChanged);

    edit->clear();
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));
    ASSERT_TRUE(WaitUntil([&] { return !focus.isEmpty(); }));
    // The second argument of the signal tells whether the band gained or lost the focus.
    EXPECT_EQ(focus.first().value(1).toBool(), true);  // through IInputObjectSite
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_Q);  // the band takes it
    QTest::keyClick(edit, Qt::Key_B);
    // Q is missing from the text because the band took it, yet its down and up are in the log
    // below like those of A and B. 65, 81 and 66 are the key codes of A, Q and B.
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    const QStringList keys = Log().filter(QStringLiteral("band: key"));
    EXPECT_EQ(keys, (QStringList{
                        QStringLiteral("band: key down 65"), QStringLiteral("band: key up 65"),
                        QStringLiteral("band: key down 81"), QStringLiteral("band: key up 81"),
                        QStringLiteral("band: key down 66"), QStringLiteral("band: key up 66")}));

    // Keys elsewhere in the window are not the band's.
    w->AddressBar()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return w->AddressBar()->hasFocus(); }));
    QTest::keyClick(w->AddressBar(), Qt::Key_Q);
    // The Q typed in the address bar added no line, so the count is unchanged.
    EXPECT_EQ(Log().filter(QStringLiteral("band: key")).size(), keys.size());
    EXPECT_FALSE(focus.last().value(1).toBool());
}

TEST_F(BandHostingTest, ShowBrowserBarShowsAndHidesAnExplorerBarByClassId) {
    BrowserFixture f(options_);
    BrowserWindow* w = Open(f);
    ASSERT_NE(w, nullptr);
    com::ComPtr<WebBrowser> browser = WebBrowser::Of(w);
    // The bar is named by its class id as text, the form the browser's method is given here.
    const Variant bar(com::GuidToU16String(test::kTestBarClsid));

    // The View menu lists the bar by its class's name.
    QMenu* menu = w->ExplorerBarMenu();
    ASSERT_TRUE(menu->isEnabled());
    // A single entry: the bands of the Toolbar key are not offered as explorer bars.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Test &bar"));

    ASSERT_EQ(browser->ShowBrowserBar(bar, Variant(true), Variant()), com::S_OK);
    BandHost* host = BandHost::Of(w);
    EXPECT_TRUE(host->IsBarShown(test::kTestBarClsid));
    QWidget* site = host->SiteWindow(test::kTestBarClsid);
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(w->ExplorerBarArea()->isAncestorOf(site));
    EXPECT_TRUE(w->ExplorerBarArea()->isVisible());
    EXPECT_EQ(site->height(), test::kTestBarHeight);  // the kept BarSize wins over GetBandInfo
    // The menu mark follows a bar that was shown by a call and not through the menu.
    EXPECT_TRUE(menu->actions().first()->isChecked());
    EXPECT_EQ(LogOf(QStringLiteral("bar")).mid(0, 5),
              (QStringList{QStringLiteral("SetSite window=BaseBar"), QStringLiteral("site input"),
                           QStringLiteral("browser hwnd=IEFrame"), QStringLiteral("GetBandInfo 1"),
                           QStringLiteral("ShowDW 1")}));

    ASSERT_EQ(browser->ShowBrowserBar(bar, Variant(false), Variant()), com::S_OK);
    EXPECT_FALSE(host->IsBarShown(test::kTestBarClsid));
    EXPECT_FALSE(w->ExplorerBarArea()->isVisible());
    EXPECT_FALSE(menu->actions().first()->isChecked());
    // Hiding leaves the bar object alive, which lets the next call show the same one again.
    EXPECT_EQ(LogOf(QStringLiteral("bar")).last(), QStringLiteral("ShowDW 0"));

    // Shown again: the same bar object, not a second one.
    ASSERT_EQ(browser->ShowBrowserBar(bar, Variant(true), Variant()), com::S_OK);
    // A second object would have been given a site of its own and logged this line twice.
    EXPECT_EQ(LogOf(QStringLiteral("bar")).count(QStringLiteral("SetSite window=BaseBar")), 1);
    // A new window shows the bar last shown; a pop-up window does not.
    BrowserWindow* second = f.Process().OpenWindow(f.Url("/page"));
    // The bar appears some time after OpenWindow returns, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return BandHost::Of(second)->IsBarShown(test::kTestBarClsid); }));
    BrowserWindow* popup = f.Process().OpenWindow(f.Url("/page"));
    // Marked as a pop-up right after opening, before the wait below serves events.
    popup->SetPopup(true);
    EXPECT_TRUE(test::StaysFalse(
        [&] { return BandHost::Of(popup)->IsBarShown(test::kTestBarClsid); }, 100));
    EXPECT_FALSE(BandHost::Of(popup)->IsBarShown(test::kTestBarClsid));
    // The menu command toggles it as well.
    menu->actions().first()->trigger();
    EXPECT_FALSE(host->IsBarShown(test::kTestBarClsid));

    // A right click in the bar that its window leaves alone shows the band's commands.
    ASSERT_EQ(browser->ShowBrowserBar(bar, Variant(true), Variant()), com::S_OK);
    QStringList offered;
    // Takes the place of the user: it is handed the finished menu, writes down what is offered and
    // returns the chosen action. It holds a reference to offered, so it must be removed before
    // that list goes away.
    BandHost::SetMenuChooser([&](QMenu& shown, const QPoint&) -> QAction* {
        for (QAction* a : shown.actions()) {
            offered << (a->isSeparator()
                            ? QStringLiteral("-")
                            : a->text() +
                                  (a->isEnabled() ? QString() : QStringLiteral(" (greyed)")));
        }
        // The second action, "Close all". The first one is greyed, and value() gives null instead
        // of failing if the menu is shorter.
        return shown.actions().value(1);
    });
    QWidget* barWindow = FindDescendant(host->SiteWindow(test::kTestBarClsid),
                                        QString::fromLatin1(test::kTestBandWindowClass));
    ASSERT_NE(barWindow, nullptr);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            barWindow->mapToGlobal(QPoint(5, 5)));
    // Delivered before sendEvent returns, so the list is complete at the check below.
    QApplication::sendEvent(barWindow, &click);
    BandHost::SetMenuChooser(nullptr);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Close (greyed)"), QStringLiteral("Close all"),
                                    QStringLiteral("-")}));
    // The chosen entry reaches the band as command 1, and the band sees that it comes from the
    // explorer bar's site.
    EXPECT_EQ(LogOf(QStringLiteral("bar")).last(), QStringLiteral("command 1 from BaseBar"));
    // The bar is shown at this point, so the toggle hides it again.
    menu->actions().first()->trigger();

    // A band that is not an explorer bar, and text that is no class id.
    EXPECT_EQ(browser->ShowBrowserBar(Variant(com::GuidToU16String(test::kTestBandClsid)),
                                      Variant(true), Variant()),
              com::E_INVALIDARG);
    EXPECT_EQ(browser->ShowBrowserBar(Variant(u"Pellis"), Variant(true), Variant()),
              com::E_INVALIDARG);
}

TEST_F(BandHostingTest, MenuMarkStaysOffForAnExplorerBarThatCannotBeMade) {
    // The category puts the refusing band into the explorer bar menu; it has to be there before
    // the window is opened.
    ASSERT_EQ(RegisterClassCategory(test::kRefusingBandClsid, CATID_CommBand), com::S_OK);
    BrowserFixture f(options_);
    BrowserWindow* w = Open(f);
    ASSERT_NE(w, nullptr);
    QAction* refuser = nullptr;
    for (QAction* action : w->ExplorerBarMenu()->actions()) {
        // Menu actions carry their class id as data, which finds the entry whatever its text is.
        if (action->data().toString().toStdString() ==
            com::GuidToString(test::kRefusingBandClsid)) {
            refuser = action;
        }
    }
    ASSERT_NE(refuser, nullptr);
    // Triggering a checkable action flips its mark by itself, so the mark ends up off only if it
    // is set back after the bar could not be made.
    refuser->trigger();
    EXPECT_FALSE(BandHost::Of(w)->IsBarShown(test::kRefusingBandClsid));
    EXPECT_FALSE(refuser->isChecked());
    // Taken back because the registration outlives this test, and another test counts exactly one
    // entry in the menu.
    EXPECT_EQ(UnregisterClassCategory(test::kRefusingBandClsid, CATID_CommBand), com::S_OK);
}

TEST_F(BandHostingTest, TypedTextGoesToTheSearchHooksInRegistryOrder) {
    // The first fixture serves the result pages. It has to exist before the second one, whose
    // options contain its address.
    BrowserFixture f(options_);
    f.Page("/hooked?q=hello%20world", "<html><body>hooked</body></html>");
    f.Page("/default?q=pass%20on", "<html><body>default</body></html>");
    // The test hook puts this prefix before the typed text when it answers.
    qApp->setProperty(test::kTestHookPrefix, f.Url("/hooked?q=").toString());
    BrowserOptions options = options_;
    // The query is added after the address has become text, so %1 stays a plain placeholder and is
    // not read as part of an encoded URL.
    options.defaultSearch = f.Url("/default").toString() + QStringLiteral("?q=%1");
    BrowserFixture g(options);
    g.Page("/page", "<html><body>page</body></html>");
    InstallBrowserObjects(g.Process());
    BrowserWindow* w = g.OpenAndWait(g.Url("/page"));
    ASSERT_NE(w, nullptr);

    struct Case {
        const char* name;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {"the test hook answers", QStringLiteral("hello world"),
         f.Url("/hooked?q=").toString() + QStringLiteral("hello%20world")},
        {"the test hook passes, the default hook searches", QStringLiteral("pass on"),
         f.Url("/default").toString() + QStringLiteral("?q=pass%20on")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool done = false;
        // Connected before the text is opened, so a fast load is not missed. Subframes finish too,
        // but only the top frame ends the wait.
        auto conn =
            QObject::connect(w->Page(), &BrowserPage::documentComplete, w,
                             [&](const FrameId& frame, const QUrl&) { done = frame.IsTop(); });
        w->OpenTypedText(c.typed);
        EXPECT_TRUE(WaitUntil([&] { return done; }));
        // The handler refers to done, which ends with this round of the loop; left connected, it
        // would write to a variable that is gone.
        QObject::disconnect(conn);
        // Fully encoded, because the default form would show %20 as a space and not match.
        EXPECT_EQ(w->Page()->url().toString(QUrl::FullyEncoded), c.expected);
        // The test hook was asked in both cases, also where it passed and the default search took
        // over.
        EXPECT_TRUE(Log().contains(QStringLiteral("hook: Translate ") + c.typed));
    }
    // An address is opened as it is, without asking the hooks.
    const int asked = Log().filter(QStringLiteral("hook:")).size();
    ASSERT_TRUE(g.NavigateAndWait(w, g.Url("/page")));
    w->OpenTypedText(g.Url("/page").toString());
    EXPECT_EQ(Log().filter(QStringLiteral("hook:")).size(), asked);
}

}  // namespace
}  // namespace kavo::browser
