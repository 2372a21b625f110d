// The band object and its toolbar window driven directly: band information, the layout of the
// children, a site that leads to a real browser window, the navigation helper, and a toolbar
// that stays when its site is dropped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/RegisteredMessage.h"
#include "platform/ui/Services.h"
#include "platform/ui/WindowFinder.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/support/InProcessChecker.h"
#include "tests/support/ProgramFolder.h"
#include "toolbar/band/ContentWindowHook.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {
namespace {

using browser::BrowserWindow;
using com::ComPtr;
using test::BrowserFixture;
using test::WaitUntil;

// A band site as the browser gives one: its window, the input-object site, and through the
// command target the window's browser object.
class FakeSite final : public com::ComObject<browser::IOleWindow, browser::IInputObjectSite,
                                             browser::IOleCommandTarget, com::IServiceProvider> {
  public:
    // The window is kept as a plain pointer and stays the caller's, while the browser is held by
    // reference. A null browser is allowed and makes a site that leads to no browser window.
    FakeSite(QWidget* window, browser::IWebBrowser2* browser)
        : window_(window), browser_(browser) {}
    com::HRESULT GetWindow(browser::WindowHandle* window) override {
        *window = browser::HandleOf(window_);
        return com::S_OK;
    }
    com::HRESULT ContextSensitiveHelp(browser::BOOL) override { return com::S_OK; }
    com::HRESULT OnFocusChangeIS(com::IUnknown*, browser::BOOL) override { return com::S_OK; }
    com::HRESULT Exec(const com::GUID*, std::uint32_t, std::uint32_t, const com::Variant*,
                      com::Variant*) override {
        return com::E_NOTIMPL;
    }
    // Clears the result first, so that a refusal leaves null behind. The service must be
    // IWebBrowserApp, but the interface asked for may be a different one: the browser's own
    // QueryInterface decides about it. Without a browser the answer is E_NOINTERFACE, as for an
    // unknown service.
    com::HRESULT QueryService(const com::GUID& service, const com::GUID& iid, void** out) override {
        *out = nullptr;
        if (service != browser::IWebBrowserApp::iid || !browser_) {
            return com::E_NOINTERFACE;
        }
        return browser_->QueryInterface(iid, out);
    }

  private:
    // Private, so that a test cannot put a site on the stack or delete it; it is made with
    // MakeComObject and held in a ComPtr.
    ~FakeSite() override = default;
    QWidget* window_;
    ComPtr<browser::IWebBrowser2> browser_;
};

// Create hands out the bare IUnknown, and the band's methods are reached by asking it for
// IDeskBand. EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns
// a value; after a failed query the caller goes on with what is in the pointer.
ComPtr<browser::IDeskBand> NewBand(ToolBarParts parts = {}) {
    ComPtr<com::IUnknown> unknown = KavoKavo::Create(std::move(parts));
    ComPtr<browser::IDeskBand> band;
    EXPECT_EQ(unknown->QueryInterface(browser::IDeskBand::iid, band.ReleaseAndGetVoidAddress()),
              com::S_OK);
    return band;
}

// Asks the same band for another of its interfaces. In a call such as As<I>(band)->Method() the
// temporary pointer keeps its reference until the end of the full expression, so nothing has to be
// released by hand. The band must not be null.
template <typename I>
ComPtr<I> As(const ComPtr<browser::IDeskBand>& band) {
    ComPtr<I> out;
    EXPECT_EQ(band->QueryInterface(I::iid, out.ReleaseAndGetVoidAddress()), com::S_OK);
    return out;
}

TEST(KavoKavoTest, BandInformationAndTheOperationsThatNeedNoSite) {
    ComPtr<browser::IDeskBand> band = NewBand();
    browser::DESKBANDINFO info;
    // The seven lowest bits are set on the way in. The band fills in the sizes and mode flags and
    // gives the mask back as 0x3F, which is 0x7F with bit 0x40 cleared. The title was set
    // beforehand to show that the band leaves it as it was.
    info.mask = 0x7F;
    info.title = u"unchanged";
    ASSERT_EQ(band->GetBandInfo(0, browser::DBIF_VIEWMODE_NORMAL, &info), com::S_OK);
    EXPECT_EQ(std::make_pair(info.minSize.x, info.minSize.y), std::make_pair(350, 22));
    EXPECT_EQ(std::make_pair(info.maxSize.x, info.maxSize.y), std::make_pair(0, -1));
    EXPECT_EQ(std::make_pair(info.integral.x, info.integral.y), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(info.actual.x, info.actual.y), std::make_pair(450, 22));
    EXPECT_EQ(info.mask, 0x3Fu);
    EXPECT_EQ(info.modeFlags, browser::DBIMF_VARIABLEHEIGHT);
    EXPECT_EQ(info.title, u"unchanged");
    // A null structure is accepted here with S_OK, unlike the null handle of GetWindow below,
    // which is an invalid argument.
    EXPECT_EQ(band->GetBandInfo(0, 0, nullptr), com::S_OK);

    EXPECT_EQ(band->GetWindow(nullptr), com::E_INVALIDARG);
    EXPECT_EQ(band->ResizeBorderDW(nullptr, nullptr, 0), com::E_NOTIMPL);
    // Starts as a non-null address, so that the null found afterwards proves that GetSite cleared
    // it even though it failed.
    void* out = &info;
    EXPECT_EQ(As<com::IObjectWithSite>(band)->GetSite(browser::IInputObjectSite::iid, &out),
              com::E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(As<browser::IInputObject>(band)->HasFocusIO(), com::S_FALSE);
    // The band's own dispatch interface, with no members.
    ComPtr<com::IDispatch> dispatch;
    EXPECT_EQ(band->QueryInterface(IID_IKavoKavo, dispatch.ReleaseAndGetVoidAddress()), com::S_OK);
    // The pointer is used a second time: ReleaseAndGetVoidAddress drops the reference from the
    // query above before the new one is stored.
    EXPECT_EQ(band->QueryInterface(com::IDispatch::iid, dispatch.ReleaseAndGetVoidAddress()),
              com::S_OK);
}

// The combo box gets client - button - searchBar, held between 100 and 250. With 500, 60 and 200
// that is 240. With 300 it would be 40 and becomes 100, with 1200 it would be 940 and becomes 250,
// and with 0 the negative rest of -260 becomes 100 as well.
TEST(KavoKavoTest, ComboBoxTakesWhatTheButtonAndSearchBarLeaveWithinItsBounds) {
    struct Case {
        const char* name;
        int client, button, searchBar, combo;
    };
    const Case cases[] = {
        {"narrow window: the lower bound, the search bar reaches past the edge", 300, 60, 200, 100},
        {"room in between", 500, 60, 200, 240},
        {"wide window: the upper bound", 1200, 60, 200, 250},
        {"no room at all", 0, 60, 200, 100},
    };
    for (const Case& c : cases) {
        // Puts the name of the row into a failure message, since the rows share one EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComboWidth(c.client, c.button, c.searchBar), c.combo);
    }
}

// A search bar of a fixed width, to see where the layout puts it.
QPointer<QWidget> g_fixedSearchBar;

// The widget is a child of the toolbar, so Qt deletes it along with its parent and this class
// keeps a plain pointer. The global pointer is a QPointer, which turns null when the widget goes.
// The browser and the popup indicator are ignored because the layout alone is under test.
class FixedSearchBar final : public SearchBarPort {
  public:
    explicit FixedSearchBar(QWidget* toolbar) : widget_(new QWidget(toolbar)) {
        g_fixedSearchBar = widget_;
    }
    QWidget* Widget() override { return widget_; }
    // The same 200 as the search bar column of the ComboWidth table, so both tests work with the
    // same sums.
    int TotalWidth() const override { return 200; }
    void SetBrowser(browser::IWebBrowser2*) override {}
    void SetPopupIndicator(bool) override {}

  private:
    QWidget* widget_;
};

// A program folder of the test's own, with the shipped Default folder, or without one.
std::unique_ptr<common::UserFolder> MakeUserFolder(bool withDefaults) {
    // The caller owns the folder. SetTovelUserFolder is given its bare address, so the tests set
    // that back to null before the folder is destroyed.
    return std::make_unique<common::UserFolder>(
        test::MakeProgramFolder(withDefaults ? test::Defaults::Shipped : test::Defaults::None));
}

// Puts a band into a real browser window, in the order the band needs: the user folder and the
// checker first, then the browser window with a site window in it, then SetSite and ShowDW. The
// toolbar is then found through the handle that GetWindow gives, the way a browser would get at
// it.
class SitedBandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder with its defaults and the checker must both be there before SetSite.
        // KavoKavoFailureTest shows that SetSite gives E_FAIL when either is missing.
        folder_ = MakeUserFolder(true);
        SetTovelUserFolder(folder_.get());
        checker_ = std::make_unique<test::InProcessChecker>(*folder_);
        browser::InstallBrowserObjects(f_.Process());
        f_.Page("/a", "<html><head><title>A</title></head><body>a</body></html>");
        f_.Page("/b", "<html><head><title>B</title></head><body>b</body></html>");
        w_ = f_.OpenAndWait(f_.Url("/a"));
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs. That is why
        // TearDown asks whether there is a band.
        ASSERT_NE(w_, nullptr);
        // A child of the browser window, which therefore owns it. It takes the place of the strip
        // in which a browser would put the toolbar.
        siteWindow_ = new QWidget(w_);
        siteWindow_->setGeometry(0, 0, 600, 22);
        siteWindow_->show();
        band_ = NewBand();
        site_ = com::MakeComObject<FakeSite>(siteWindow_, browser::WebBrowser::Of(w_).Get());
        // FakeSite has several interface bases, so the cast names the one through which the band
        // gets the object. The band finds the other interfaces with QueryInterface.
        ASSERT_EQ(As<com::IObjectWithSite>(band_)->SetSite(
                      static_cast<browser::IOleWindow*>(site_.Get())),
                  com::S_OK);
        ASSERT_EQ(band_->ShowDW(1), com::S_OK);
        browser::WindowHandle handle = 0;
        ASSERT_EQ(band_->GetWindow(&handle), com::S_OK);
        toolbar_ = qobject_cast<CKavoToolBar*>(browser::WidgetOf(handle));
        ASSERT_NE(toolbar_, nullptr);
    }
    void TearDown() override {
        // The site is taken away while the checker and the user folder still exist. Then the band
        // goes, then the checker, and the folder's address is withdrawn last, before the folder
        // itself is destroyed with the fixture.
        if (band_) {
            IgnoreFailure(As<com::IObjectWithSite>(band_)->SetSite(nullptr), "on the way out");
        }
        band_ = nullptr;
        checker_.reset();
        SetTovelUserFolder(nullptr);
    }

    // Members are destroyed from the last to the first, so the site and the band go before the
    // browser fixture, and the checker and the folder go after it. Keep this order when adding a
    // member.
    std::unique_ptr<common::UserFolder> folder_;
    std::unique_ptr<test::InProcessChecker> checker_;
    BrowserFixture f_;
    BrowserWindow* w_ = nullptr;
    QWidget* siteWindow_ = nullptr;
    ComPtr<browser::IDeskBand> band_;
    ComPtr<FakeSite> site_;
    // Belongs to the band and is deleted with it, so it must not be used once band_ has been
    // released.
    CKavoToolBar* toolbar_ = nullptr;
};

TEST_F(SitedBandTest, SiteGivesTheToolbarItsWindowBrowserAndChildren) {
    EXPECT_TRUE(std::filesystem::exists(folder_->Folder() / "Tovel.ini"));
    EXPECT_EQ(browser::WindowClass(toolbar_), QStringLiteral("KAVOKAVOTOOLBAR"));
    EXPECT_TRUE(siteWindow_->isAncestorOf(toolbar_));
    EXPECT_EQ(toolbar_->geometry(), siteWindow_->rect());
    EXPECT_TRUE(toolbar_->isVisible());
    EXPECT_TRUE(toolbar_->BandVisible());
    EXPECT_NE(toolbar_->Browser(), nullptr);
    ComPtr<browser::IInputObjectSite> inputSite;
    EXPECT_EQ(As<com::IObjectWithSite>(band_)->GetSite(browser::IInputObjectSite::iid,
                                                       inputSite.ReleaseAndGetVoidAddress()),
              com::S_OK);
    // The band hands out the interface of the very site it was given. The cast is needed because
    // each interface base of the object may have an address of its own.
    EXPECT_EQ(inputSite.Get(), static_cast<browser::IInputObjectSite*>(site_.Get()));

    // CloseDW hides the toolbar and keeps it: the same window is shown again by the ShowDW that
    // follows.
    ASSERT_EQ(band_->CloseDW(0), com::S_OK);
    EXPECT_FALSE(toolbar_->isVisible());
    EXPECT_FALSE(toolbar_->BandVisible());
    ASSERT_EQ(band_->ShowDW(1), com::S_OK);
    EXPECT_TRUE(toolbar_->isVisible());
}

TEST_F(SitedBandTest, OtherProgramsReachTheToolbarWithTheRegisteredMessage) {
    const std::uint32_t message = ui::RegisterWindowMessage("TOVEL_POPUPKILLER_TEMPORARY_OFF");
    // Windows hands out registered messages from 0xC000 to 0xFFFF. The name is compared without
    // regard to case, so the lower-case spelling gives the same number and a different name gives
    // another.
    EXPECT_GE(message, 0xC000u);
    EXPECT_EQ(ui::RegisterWindowMessage("tovel_popupkiller_temporary_off"), message);
    EXPECT_NE(ui::RegisterWindowMessage("TOVEL_SOMETHING_ELSE"), message);
    const std::vector<ui::WindowHandle> windows = ui::FindWindows("KAVOKAVOTOOLBAR");
    ASSERT_EQ(windows.size(), 1u);
    // Nothing else reaches the window from outside: not a menu command (save, with its box).
    ui::MessageBoxRecorder boxes;
    ui::MessageBoxService* previous = ui::SetMessageBoxService(&boxes);
    // The command is posted ahead of the registered message. By the time the stamp of 4242 has
    // arrived, the command has had its turn too, and a save would have left a box in the recorder.
    // PostMessage returns true for both, so its result does not tell whether the toolbar acted.
    ASSERT_TRUE(ui::PostMessage(windows.front(), WM_COMMAND, 32787, 0));
    ASSERT_TRUE(ui::PostMessage(windows.front(), message, 4242, 0));
    EXPECT_TRUE(test::WaitUntil([&] { return toolbar_->Page().temporaryOffStamp == 4242u; }));
    EXPECT_EQ(boxes.count(), 0u);
    // The recorder lives on this function's stack, so the former service is put back before it
    // goes.
    ui::SetMessageBoxService(previous);
}

TEST_F(SitedBandTest, FocusIsTheToolbarsWhileItIsOnTheToolbarOrDownItsFirstChildren) {
    // QApplication::focusWidget gives a widget of the active window, so the window has to be
    // active before focus can be observed.
    w_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_));
    auto input = As<browser::IInputObject>(band_);
    ASSERT_EQ(input->UIActivateIO(1, nullptr), com::S_OK);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == toolbar_; }, 2000));
    EXPECT_EQ(input->HasFocusIO(), com::S_OK);
    toolbar_->Combo()->lineEdit()->setFocus();
    // The combo box stands in for its edit as the focus widget.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return QApplication::focusWidget() == toolbar_->Combo() ||
                   QApplication::focusWidget() == toolbar_->Combo()->lineEdit();
        },
        2000));
    EXPECT_EQ(input->HasFocusIO(), com::S_OK);
    // The site window is the toolbar's parent, not one of its children, so focus there is not the
    // toolbar's and the answer changes to S_FALSE.
    siteWindow_->setFocusPolicy(Qt::StrongFocus);
    siteWindow_->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == siteWindow_; }, 2000));
    EXPECT_EQ(input->HasFocusIO(), com::S_FALSE);
    // No key is the combo box's yet.
    browser::MSG key{0, browser::WM_KEYDOWN, 'A', 0, nullptr};
    // S_FALSE tells the browser that the key was not used, so that it can treat the key itself.
    EXPECT_EQ(input->TranslateAcceleratorIO(&key), com::S_FALSE);
}

TEST_F(SitedBandTest, NewWindowNavigationsUseFreshTargetsAndCurrentWindowOnesStay) {
    // Counts the open browser windows. The checks compare with the count at the start, since the
    // fixture has already opened a window.
    const auto windows = [] { return browser::TopLevelWindows(QStringLiteral("IEFrame")).size(); };
    const std::size_t before = windows();
    toolbar_->Navigate(f_.Url("/b").toString().toStdString(), true);
    ASSERT_TRUE(WaitUntil([&] { return windows() == before + 1; }));
    EXPECT_TRUE(toolbar_->UserClick());
    // A second new-window navigation does not land in the first new window.
    toolbar_->Navigate(f_.Url("/a").toString().toStdString(), true);
    ASSERT_TRUE(WaitUntil([&] { return windows() == before + 2; }));

    std::vector<QString> seen;
    QObject::connect(toolbar_, &CKavoToolBar::browserEvent, toolbar_,
                     [&](int handler, const QString& url) {
                         // Keeps the addresses from handler 0 and leaves out the other events, so
                         // that the first entry is the address the toolbar was asked to open.
                         if (handler == 0) {
                             seen.push_back(url);
                         }
                     });
    toolbar_->Navigate(f_.Url("/b").toString().toStdString(), false);
    ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), f_.Url("/b").toString());
    // The count has not moved since the second new window: the last navigation stayed in the
    // toolbar's own browser.
    EXPECT_EQ(windows(), before + 2);
}

TEST_F(SitedBandTest, DroppedSiteKeepsTheToolbarButNoMoreEventsReachIt) {
    int events = 0;
    QObject::connect(toolbar_, &CKavoToolBar::browserEvent, toolbar_,
                     [&](int, const QString&) { ++events; });
    // Events have to arrive while the site is there. Without this step the silence checked further
    // down would prove nothing.
    ASSERT_TRUE(f_.NavigateAndWait(w_, f_.Url("/b")));
    ASSERT_TRUE(WaitUntil([&] { return events > 0; }));

    ASSERT_EQ(As<com::IObjectWithSite>(band_)->SetSite(nullptr), com::S_OK);
    // A QPointer turns null when its object is deleted, so it can tell a toolbar that was kept
    // from one that is gone. It is read again at the end, where toolbar_ itself would dangle.
    QPointer<CKavoToolBar> kept = toolbar_;
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(toolbar_->Browser(), nullptr);
    events = 0;
    ASSERT_TRUE(f_.NavigateAndWait(w_, f_.Url("/a")));
    // Keeps watching for 100 ms after the page has loaded, so that an event delivered late is
    // caught too.
    EXPECT_TRUE(test::StaysFalse([&] { return events != 0; }, 100));
    EXPECT_EQ(events, 0);
    // Without a browser the helpers do nothing.
    toolbar_->Navigate("http://127.0.0.1:1/", true);
    toolbar_->ReloadIfWanted();
    // The windows go with the band.
    band_ = nullptr;
    EXPECT_EQ(kept, nullptr);
}

TEST_F(SitedBandTest, ContentWindowThatIsReplacedIsHookedAgainAndTheHookGoesWithTheBrowser) {
    QWidget* content = browser::FindDescendant(w_, browser::kContentWindowClass);
    ASSERT_NE(content, nullptr);
    // The toolbar does not hook the content window within SetSite for certain, so the test waits
    // up to two seconds for it. This one was hooked by the fixture's band.
    ASSERT_TRUE(WaitUntil([&] { return IsContentWindowHooked(content); }, 2000));

    // A second band whose browser's first content window is one of the test's.
    const auto contentWindow = [&] {
        auto* window = new QWidget(w_);
        browser::SetWindowClass(window, browser::kContentWindowClass);
        window->lower();  // first among the browser window's descendants
        return window;
    };
    QWidget* first = contentWindow();
    // Shares the browser object of the first band but gets a site window of its own. Two toolbars
    // thus watch the same browser window, each with its own hook.
    ComPtr<browser::IDeskBand> band = NewBand();
    QWidget site(w_);
    auto fake = com::MakeComObject<FakeSite>(&site, browser::WebBrowser::Of(w_).Get());
    ASSERT_EQ(
        As<com::IObjectWithSite>(band)->SetSite(static_cast<browser::IOleWindow*>(fake.Get())),
        com::S_OK);
    browser::WindowHandle handle = 0;
    ASSERT_EQ(band->GetWindow(&handle), com::S_OK);
    auto* toolbar = qobject_cast<CKavoToolBar*>(browser::WidgetOf(handle));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsContentWindowHooked(first); }, 2000));
    std::vector<uint> reports;
    QObject::connect(toolbar, &CKavoToolBar::contentReport, toolbar,
                     [&](uint message, qulonglong, qlonglong) { reports.push_back(message); });

    // The hooked window is replaced: its end is reported and the new one is hooked.
    QWidget* second = contentWindow();
    // The replacement already exists when the hooked window is deleted, so the toolbar has
    // something to find when it looks again.
    delete first;
    ASSERT_TRUE(WaitUntil([&] { return IsContentWindowHooked(second); }, 2000));
    // One report in all: the end of the first window. Hooking the second one adds none.
    EXPECT_EQ(reports, std::vector<uint>{33776});

    // Leaving the browser takes the hook away; the other band's hook stays.
    ASSERT_EQ(As<com::IObjectWithSite>(band)->SetSite(nullptr), com::S_OK);
    // Checked without waiting, because the hook has to be gone by the time SetSite returns.
    EXPECT_FALSE(IsContentWindowHooked(second));
    EXPECT_TRUE(IsContentWindowHooked(content));
    // Released before the site widget leaves the scope, and before the window it had hooked is
    // deleted.
    band = nullptr;
    delete second;
}

TEST_F(SitedBandTest, NarrowToolbarGivesTheComboItsLeastAndPushesTheSearchBarPastTheEdge) {
    ToolBarParts parts;
    // The toolbar calls this with itself as the argument, so that the search bar can make its
    // widget a child of the toolbar.
    parts.searchBar = [](CKavoToolBar& toolbar) -> std::unique_ptr<SearchBarPort> {
        return std::make_unique<FixedSearchBar>(&toolbar);
    };
    ComPtr<browser::IDeskBand> band = NewBand(std::move(parts));
    QWidget site(w_);
    site.setGeometry(0, 0, 300, 22);
    site.show();
    auto fake = com::MakeComObject<FakeSite>(&site, nullptr);
    ASSERT_EQ(
        As<com::IObjectWithSite>(band)->SetSite(static_cast<browser::IOleWindow*>(fake.Get())),
        com::S_OK);
    browser::WindowHandle handle = 0;
    ASSERT_EQ(band->GetWindow(&handle), com::S_OK);
    auto* toolbar = qobject_cast<CKavoToolBar*>(browser::WidgetOf(handle));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->Browser(), nullptr);  // a site without a browser still gives a toolbar
    const int button = toolbar->StatusButton()->width();
    // Leaves 40 for the combo box, which still takes its least width of 100. The search bar then
    // runs from button + 100 to button + 300 in a toolbar that is button + 240 wide, so 60 of it
    // lie past the edge. Resizing the site after SetSite also shows that the toolbar follows its
    // site window.
    site.resize(button + 40 + 200, 22);
    EXPECT_EQ(toolbar->width(), button + 240);
    EXPECT_EQ(toolbar->Combo()->geometry(), QRect(button, 0, 100, 22));
    ASSERT_NE(g_fixedSearchBar, nullptr);
    EXPECT_EQ(g_fixedSearchBar->geometry(), QRect(button + 100, 0, 200, 22));
    EXPECT_GT(g_fixedSearchBar->geometry().right(), toolbar->rect().right());
    EXPECT_EQ(As<com::IObjectWithSite>(band)->SetSite(nullptr), com::S_OK);
}

}  // namespace
}  // namespace kavo::tovel

namespace kavo::tovel {
namespace {

// The user folder has no Default folder to copy from, so SetSite shows one box, fails and leaves
// the band without a toolbar. No checker runs here either, and that does not keep the message from
// coming.
TEST(KavoKavoFailureTest, WithoutTheDefaultFolderTheSiteIsRefusedWithTheStartupMessage) {
    std::unique_ptr<common::UserFolder> folder = MakeUserFolder(false);
    SetTovelUserFolder(folder.get());
    ui::MessageBoxRecorder recorder;
    ui::MessageBoxService* previous = ui::SetMessageBoxService(&recorder);
    QWidget site;
    site.resize(400, 22);
    ComPtr<browser::IDeskBand> band = NewBand();
    auto fake = com::MakeComObject<FakeSite>(&site, nullptr);
    EXPECT_EQ(
        As<com::IObjectWithSite>(band)->SetSite(static_cast<browser::IOleWindow*>(fake.Get())),
        com::E_FAIL);
    ASSERT_EQ(recorder.count(), 1u);
    // The recorder holds the text in the ANSI code page, so the expected Japanese text is
    // converted before the comparison.
    EXPECT_EQ(
        recorder.last().text,
        text::WideToAnsi(u"Tovelのデフォルト設定をDefaultフォルダよりコピーできませんでした。\n"
                         u"Defaultフォルダ内のファイルはTovelの起動に必要です。"));
    EXPECT_EQ(recorder.last().caption, text::WideToAnsi(u"Tovel起動エラー"));
    EXPECT_EQ(recorder.last().flags, ui::MB_ICONINFORMATION | ui::MB_OK);
    // Starts at -1, so that the 0 found afterwards was written by the band. GetWindow succeeds
    // even without a toolbar and reports that there is none through the zero handle.
    browser::WindowHandle handle = -1;
    EXPECT_EQ(band->GetWindow(&handle), com::S_OK);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(browser::FindDescendant(&site, QStringLiteral("KAVOKAVOTOOLBAR")), nullptr);
    ui::SetMessageBoxService(previous);
    SetTovelUserFolder(nullptr);
}

// The defaults are there this time, but no InProcessChecker is made as SitedBandTest does. SetSite
// gives the same E_FAIL as without the defaults, but silently, which the recorder's count of 0
// shows.
TEST(KavoKavoFailureTest, WithoutAReachableCheckerTheSiteIsRefusedAndNoToolbarIsMade) {
    std::unique_ptr<common::UserFolder> folder = MakeUserFolder(true);
    SetTovelUserFolder(folder.get());
    ui::MessageBoxRecorder recorder;
    ui::MessageBoxService* previous = ui::SetMessageBoxService(&recorder);
    QWidget site;
    site.resize(400, 22);
    ComPtr<browser::IDeskBand> band = NewBand();
    auto fake = com::MakeComObject<FakeSite>(&site, nullptr);
    EXPECT_EQ(
        As<com::IObjectWithSite>(band)->SetSite(static_cast<browser::IOleWindow*>(fake.Get())),
        com::E_FAIL);
    EXPECT_EQ(recorder.count(), 0u) << "no message";
    EXPECT_EQ(browser::FindDescendant(&site, QStringLiteral("KAVOKAVOTOOLBAR")), nullptr);
    ui::SetMessageBoxService(previous);
    SetTovelUserFolder(nullptr);
}

}  // namespace
}  // namespace kavo::tovel
