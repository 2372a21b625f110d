// Tovel.so as the browser uses it: registered into the test registry, made and sited by a real
// browser window, showing its toolbar, hearing the browser's events and the page's input, and
// ready to unload once the window is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/PageBridge.h"
#include "platform/browser/Window.h"
#include "platform/browser/band/BandHost.h"
#include "platform/com/Activation.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/toolbar/band/OskelBesideTovel.h"

namespace kavo {
namespace {

using browser::BrowserWindow;
using test::BrowserFixture;
using test::WaitUntil;

// The class id of the band, used both to find it in the browser's band host and to ask the library
// for its class object.
constexpr com::GUID kBand = com::MakeGuid("{81F4C0E5-A6B3-47D2-9C18-E5B0723D4F96}");
// The message numbers that arrive as the first argument of the toolbar's contentReport signal.
constexpr uint kLButtonDown = 33772, kLButtonUp = 33773, kKeyUp = 33777, kKeyDown = 33778,
               kChar = 33779;

// The loaded Tovel.so, set once for the whole suite; the tests look up its exported functions
// through it.
void* g_library = nullptr;

// The field sits in the top left corner at a fixed size, so a click at (20, 10) is sure to land in
// it. The move counter does not exist until the first move, which is why the tests read it with
// "|| 0".
const QByteArray kForm =
    "<html><body style='margin:0' onmousemove='window.moves = (window.moves || 0) + 1'>"
    "<input id=field style='position:absolute;left:0;top:0;width:200px;height:30px'>"
    "</body></html>";

// All tests share one installed and registered library, while each test that needs a browser makes
// its own. Since they share it, a band or lock left over by one test would show in the unload
// checks of another.
class TovelHostingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A program folder of the test's own: the library prepares the per-user folder beside
        // itself, and the build's program folder may hold a real user's folder.
        const std::filesystem::path tovel = test::InstallTovelBesideOskel();
        ASSERT_FALSE(tovel.empty());
        std::string error;
        g_library = test::LoadAndRegisterTovel(tovel, error);
        ASSERT_NE(g_library, nullptr) << error;
    }

    static void TearDownTestSuite() { test::UninstallTovelBesideOskel(); }

    // Asks the library itself whether anything still holds it. A missing export answers E_FAIL,
    // which equals neither S_OK nor S_FALSE and so fails the comparison instead of calling a null
    // pointer.
    static com::HRESULT CanUnloadNow() {
        auto fn = reinterpret_cast<com::HRESULT (*)()>(dlsym(g_library, "DllCanUnloadNow"));
        return fn != nullptr ? fn() : com::E_FAIL;
    }

    // The browser objects are installed before the window opens, so that the window finds the
    // registered band when it is made.
    BrowserWindow* Open(BrowserFixture& f) {
        browser::InstallBrowserObjects(f.Process());
        f.Page("/form", kForm);
        f.Page("/next", "<html><head><title>Next</title></head><body>next</body></html>");
        return f.OpenAndWait(f.Url("/form"));
    }
};

// Finds the toolbar by its window class name, since the tests hold no pointer to an object that
// the library made.
QWidget* ToolbarOf(BrowserWindow* w) {
    return browser::FindDescendant(w, QStringLiteral("KAVOKAVOTOOLBAR"));
}

// Reduces the recorded reports to their message numbers, in the order they came.
QList<uint> Messages(const QSignalSpy& spy) {
    QList<uint> out;
    for (const QList<QVariant>& args : spy) {
        out << args.at(0).toUInt();
    }
    return out;
}

TEST_F(TovelHostingTest, BrowserSitesTheBandWhichShowsItsToolbarWithTheChildren) {
    BrowserFixture f;
    // A QPointer turns null when the window is deleted, which the end of the test waits for.
    QPointer<BrowserWindow> w = Open(f);
    ASSERT_NE(w, nullptr);
    browser::BandHost* host = browser::BandHost::Of(w);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->BandObject(kBand), nullptr);
    QWidget* site = host->SiteWindow(kBand);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->height(), 22);

    QWidget* toolbar = ToolbarOf(w);
    ASSERT_NE(toolbar, nullptr);
    // The toolbar must be inside the window the host gave the band, not merely somewhere in the
    // browser.
    EXPECT_TRUE(site->isAncestorOf(toolbar));
    ASSERT_TRUE(WaitUntil([&] { return toolbar->isVisible(); }));
    EXPECT_EQ(toolbar->height(), 22);
    auto* button = toolbar->findChild<QToolButton*>(QStringLiteral("statusButton"));
    auto* combo = toolbar->findChild<QComboBox*>(QStringLiteral("combo"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(combo->isVisible());
    EXPECT_TRUE(combo->isEditable());
    // Every control says what it is for.
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral(u"クリックでメニュー")));
    EXPECT_FALSE(combo->toolTip().isEmpty());
    // The combo box starts exactly where the button ends, with no gap and no overlap.
    EXPECT_EQ(combo->x(), button->width());
    EXPECT_GE(combo->width(), 100);
    EXPECT_LE(combo->width(), 250);

    // A picture is saved only if the variable names a file. The resize comes after the layout
    // checks, so it cannot affect them.
    if (const QByteArray shot = qgetenv("KAVO_TOVEL_SHOT"); !shot.isEmpty()) {
        w->resize(800, 300);
        // The picture is for a person: give the new size time to be laid out and painted.
        test::ServeEventsFor(200);
        EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(shot)));
    }

    w->close();
    // The window may be deleted some time after close, and the band's references may be released
    // later still, so both are waited for.
    ASSERT_TRUE(WaitUntil([&] { return w == nullptr; }));
    // The band, its sink and its windows are gone with the window.
    EXPECT_TRUE(WaitUntil([&] { return CanUnloadNow() == com::S_OK; }, 5000));
}

// Checks one holder at a time: a server lock alone, then an object alone, must each keep the
// library loaded, and releasing the last one must make it ready to unload.
TEST_F(TovelHostingTest, ClassObjectsAndLocksKeepTheLibraryLoaded) {
    using GetClassObject = com::HRESULT (*)(const com::GUID&, const com::GUID&, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(g_library, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    // The starting point has to be free of holders, or the S_FALSE answers below would prove
    // nothing.
    ASSERT_EQ(CanUnloadNow(), com::S_OK);
    com::ComPtr<com::IClassFactory> factory;
    ASSERT_EQ(get(kBand, com::IClassFactory::iid, factory.ReleaseAndGetVoidAddress()), com::S_OK);
    ASSERT_EQ(factory->LockServer(true), com::S_OK);
    // With the factory released, only the lock is left to account for the S_FALSE that follows.
    factory = nullptr;
    EXPECT_EQ(CanUnloadNow(), com::S_FALSE);
    ASSERT_EQ(get(kBand, com::IClassFactory::iid, factory.ReleaseAndGetVoidAddress()), com::S_OK);
    com::ComPtr<com::IUnknown> band;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IUnknown::iid, band.ReleaseAndGetVoidAddress()),
              com::S_OK);
    // The lock and then the factory go while the band stays, so the next S_FALSE is due to the
    // band alone.
    ASSERT_EQ(factory->LockServer(false), com::S_OK);
    factory = nullptr;
    EXPECT_EQ(CanUnloadNow(), com::S_FALSE);
    band = nullptr;
    EXPECT_EQ(CanUnloadNow(), com::S_OK);
    // All four classes are made, each answering its own dispatch interface.
    constexpr std::pair<com::GUID, com::GUID> classes[] = {
        {com::MakeGuid("{81F4C0E5-A6B3-47D2-9C18-E5B0723D4F96}"),
         com::MakeGuid("{0D6F2B91-C47E-4A53-81B2-7E95D3A0C4F8}")},
        {com::MakeGuid("{4B7A9D06-E3C1-4F28-B5A4-16D9E80C3F72}"),
         com::MakeGuid("{C85A1E3F-29B7-4D64-A0E8-5B3C7F19D206}")},
        {com::MakeGuid("{F9260CB8-15D7-4E3A-8B49-C07E2A65D1B3}"),
         com::MakeGuid("{6A3D09C2-E8F1-4B75-9C26-A1E4B70D3F58}")},
        {com::MakeGuid("{37C5E1A4-8D02-4B96-A73F-D4E9016BC258}"),
         com::MakeGuid("{E7B1F45A-0C93-4D28-B6E5-29F8C3A17D04}")},
    };
    for (const auto& [clsid, iid] : classes) {
        ASSERT_EQ(get(clsid, com::IClassFactory::iid, factory.ReleaseAndGetVoidAddress()),
                  com::S_OK);
        com::ComPtr<com::IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, iid, object.ReleaseAndGetVoidAddress()),
                  com::S_OK);
        // The factory is released inside the loop and the object at the end of each round, so
        // nothing is held when the library is asked again below.
        factory = nullptr;
    }
    EXPECT_EQ(CanUnloadNow(), com::S_OK);
    // Starts out pointing at itself so that it is not null: the null found afterwards shows that
    // the failed call cleared it.
    void* out = &out;
    EXPECT_EQ(
        get(com::MakeGuid("{00000000-0000-0000-0000-0000000000AB}"), com::IClassFactory::iid, &out),
        com::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TovelHostingTest, BrowserEventsReachTheToolbar) {
    BrowserFixture f;
    BrowserWindow* w = Open(f);
    ASSERT_NE(w, nullptr);
    QWidget* toolbar = ToolbarOf(w);
    ASSERT_NE(toolbar, nullptr);
    // The signal is named by its text because this test knows the toolbar only as a QWidget. A
    // misspelt signature would show up only at run time, hence the isValid check.
    QSignalSpy events(toolbar, SIGNAL(browserEvent(int, QString)));
    ASSERT_TRUE(events.isValid());
    const QString next = f.Url("/next").toString();
    ASSERT_TRUE(f.NavigateAndWait(w, f.Url("/next")));
    // DocumentComplete, number 0, for the new address is the last of the three ordered events, so
    // the earlier ones are recorded once it is there.
    ASSERT_TRUE(WaitUntil([&] {
        return std::any_of(events.begin(), events.end(), [&](const QList<QVariant>& e) {
            return e.at(0).toInt() == 0 && e.at(1).toString() == next;
        });
    }));
    QStringList seen;
    for (const QList<QVariant>& e : events) {
        const QString url = e.at(1).toString();
        // Events for another address, such as late ones of the first page, are left out. Those
        // without an address are kept, as they cannot be assigned to a page.
        if (url.isEmpty() || url == next) {
            seen << QString::number(e.at(0).toInt());
        }
    }
    // BeforeNavigate2, NavigateComplete2, DocumentComplete in that order, downloads around them.
    const QString order = seen.join(QString());
    // Every number has one digit, so positions in the joined text give the order. In "32140", 2
    // stands at position 1, 1 at 2 and 0 at 4, which passes.
    EXPECT_LT(order.indexOf(QLatin1Char('2')), order.indexOf(QLatin1Char('1')))
        << order.toStdString();
    EXPECT_LT(order.indexOf(QLatin1Char('1')), order.indexOf(QLatin1Char('0')))
        << order.toStdString();
    EXPECT_TRUE(order.contains(QLatin1Char('3')) && order.contains(QLatin1Char('4')))
        << order.toStdString();
}

TEST_F(TovelHostingTest, ContentWindowHookSeesClicksAndKeysBeforeThePageAndSwallowsRightDrags) {
    BrowserFixture f;
    BrowserWindow* w = Open(f);
    ASSERT_NE(w, nullptr);
    QWidget* toolbar = ToolbarOf(w);
    QWidget* content = browser::FindDescendant(w, browser::kContentWindowClass);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(content, nullptr);
    // Records from here on what the hook reports to the toolbar: the message number first, then
    // its two parameters.
    QSignalSpy reports(toolbar, SIGNAL(contentReport(uint, qulonglong, qlonglong)));
    ASSERT_TRUE(reports.isValid());
    const auto evaluate = [&](const char* script) {
        return w->Page()->Bridge().Evaluate(QString::fromLatin1(script), true);
    };
    // The engine drops clicks that come before its first frame is up: click the field until the
    // page has it focused.
    ASSERT_TRUE(WaitUntil([&] {
        QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 10));
        return WaitUntil(
            [&] {
                return evaluate("document.activeElement.id").toString() == QStringLiteral("field");
            },
            300);
    }));
    // The reports come apart from the page's own handling, so a focused field does not mean that
    // the release has been reported yet.
    ASSERT_TRUE(WaitUntil([&] { return Messages(reports).contains(kLButtonUp); }));
    const QList<uint> clicks = Messages(reports);
    EXPECT_EQ(clicks.first(), kLButtonDown);
    // Several clicks may have been needed, giving down, up, down, up. The first release must
    // directly follow the first press: 0 + 1 equals 1.
    EXPECT_EQ(clicks.indexOf(kLButtonDown) + 1, clicks.indexOf(kLButtonUp));

    // Keys are reported and still reach the page.
    reports.clear();
    QTest::keyClick(content, Qt::Key_A);
    ASSERT_TRUE(WaitUntil([&] { return Messages(reports).contains(kKeyUp); }));
    // (late reports of the clicks above may come in between)
    QList<uint> keys;
    qulonglong keyCode = 0;
    for (const QList<QVariant>& r : reports) {
        const uint message = r.at(0).toUInt();
        if (message == kKeyDown || message == kChar || message == kKeyUp) {
            keys << message;
            // Only the key-down report sets the code; the other two leave it as it is.
            keyCode = message == kKeyDown ? r.at(1).toULongLong() : keyCode;
        }
    }
    EXPECT_EQ(keys, (QList<uint>{kKeyDown, kChar, kKeyUp}));
    // The key is reported as 65, the code of the capital letter, although the field receives a
    // small "a".
    EXPECT_EQ(keyCode, static_cast<qulonglong>('A'));
    EXPECT_TRUE(WaitUntil([&] {
        return evaluate("document.getElementById('field').value").toString() == QStringLiteral("a");
    }));

    // A move with the right button held never reaches the page; a plain move does.
    const int before = evaluate("window.moves || 0").toInt();
    // Built by hand to carry the right button as held without a press before it; the held button
    // alone is enough for the move to be swallowed.
    QMouseEvent drag(QEvent::MouseMove, QPointF(50, 50), content->mapToGlobal(QPointF(50, 50)),
                     Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(content, &drag);
    // Watches for 200 ms that the count stays put, then compares it once more with the value from
    // before the drag.
    EXPECT_TRUE(
        test::StaysFalse([&] { return evaluate("window.moves || 0").toInt() != before; }, 200));
    EXPECT_EQ(evaluate("window.moves || 0").toInt(), before);
    ASSERT_TRUE(WaitUntil([&] {
        // The x position follows the page's count and stays between 60 and 79: a count of 23 gives
        // 63. The move is repeated until the page counts one, which shows that the silence above
        // came from the held button and not from a deaf page.
        QTest::mouseMove(content, QPoint(60 + evaluate("window.moves || 0").toInt() % 20, 60));
        return WaitUntil([&] { return evaluate("window.moves || 0").toInt() > before; }, 300);
    }));
}

}  // namespace
}  // namespace kavo
