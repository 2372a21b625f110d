// The toolbar as a client of an update checker made in this process: the checker is found
// through the class object registered here, exactly as CoCreateInstance finds it anywhere. The
// status image follows the checker's events, the combo box lists the items and opens them, and
// visited pages are reported back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QToolButton>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "interfaces/OskelLib.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "platform/com/EnumString.h"
#include "platform/com/PlainDispatch.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "server/engine/UpdateChecker.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "toolbar/band/CheckerConnection.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/UpdateItemCombo.h"

namespace kavo::tovel {
namespace {

namespace fs = std::filesystem;
using com::ComPtr;
using engine::ItemStatus;
using test::WaitUntil;

// Runs the queued messages of the toolbars.
void Drain() {
    // Several rounds, because handling one message may post another. This does not wait for page
    // loads; tests that need those use WaitUntil.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

// Gives each test a user folder, a registered checker and any number of toolbars. The member order
// matters: the checker needs the folder, and toolbars created later find the checker because it is
// already registered by then.
class CheckerConnectionTest : public ::testing::Test {
  protected:
    // The toolbars go first, while the checker they are connected to is still alive.
    void TearDown() override { toolbars_.clear(); }

    // The vector owns the toolbars through pointers, so a returned address stays valid when later
    // calls make the vector grow. It ends when toolbars_ is cleared.
    CKavoToolBar* NewToolBar() {
        toolbars_.push_back(std::make_unique<CKavoToolBar>(nullptr));
        CKavoToolBar* toolbar = toolbars_.back().get();
        EXPECT_TRUE(toolbar->Create());
        return toolbar;
    }

    test::ToolBarUserFolder userFolder_;
    common::UserFolder& folder_ = userFolder_.Folder();
    test::InProcessChecker checker_{folder_};
    std::vector<std::unique_ptr<CKavoToolBar>> toolbars_;
};

TEST_F(CheckerConnectionTest, ToolbarStartsFromTheDisplayStatusAndStartsScheduledChecking) {
    // Added before the toolbar exists and without any event, so the image can only come from the
    // status the toolbar reads when it is created.
    checker_.AddItem("high", ItemStatus::Updated, engine::kLevelHigh, "http://h.example/");
    CKavoToolBar* toolbar = NewToolBar();
    ASSERT_NE(toolbar->Checker(), nullptr);
    EXPECT_EQ(toolbar->StatusImageIndex(), 2);
    // Starts at the opposite of the expected answer, so a call that left it untouched would fail
    // the test.
    std::int32_t checking = 0;
    ASSERT_EQ(checker_.Checker().get_IsChecking(&checking), com::S_OK);
    EXPECT_NE(checking, 0);
}

TEST_F(CheckerConnectionTest, ScheduledCheckingStaysOffWhenTheToolbarSettingSaysSo) {
    // Has to be written before the toolbar is created, since the setting decides whether creation
    // starts the checking.
    ASSERT_TRUE(profile::WriteInt(folder_.GeneralSettingsFile(), "Oskel", "Use", 0));
    CKavoToolBar* toolbar = NewToolBar();
    ASSERT_NE(toolbar->Checker(), nullptr);
    std::int32_t checking = 1;
    ASSERT_EQ(checker_.Checker().get_IsChecking(&checking), com::S_OK);
    EXPECT_EQ(checking, 0);
}

TEST_F(CheckerConnectionTest, UseCheckerCommandTogglesCheckingAndTheSetting) {
    CKavoToolBar* toolbar = NewToolBar();
    const fs::path settings = folder_.GeneralSettingsFile();
    // Asks the checker itself each time, so the toggles are judged by their effect and not by the
    // toolbar's own state.
    const auto checking = [&] {
        std::int32_t value = -1;
        EXPECT_EQ(checker_.Checker().get_IsChecking(&value), com::S_OK);
        return value != 0;
    };
    ASSERT_TRUE(checking());
    toolbar->HandleMessage(WM_COMMAND, kCommandUseChecker, 0);
    EXPECT_FALSE(checking());
    // The default of -1 tells a missing entry from a stored 0.
    EXPECT_EQ(profile::GetInt(settings, "Oskel", "Use", -1), 0);
    toolbar->HandleMessage(WM_COMMAND, kCommandUseChecker, 0);
    EXPECT_TRUE(checking());
    EXPECT_EQ(profile::GetInt(settings, "Oskel", "Use", -1), 1);

    // The forced all-check clears the image first.
    toolbar->HandleMessage(KM_UPDATESTATUS, 2, 0);
    toolbar->HandleMessage(WM_COMMAND, kCommandCheckAll, 0);
    EXPECT_EQ(toolbar->StatusImageIndex(), 0);
    std::int32_t allChecking = 0;
    ASSERT_EQ(checker_.Checker().get_IsAllChecking(&allChecking), com::S_OK);
    EXPECT_NE(allChecking, 0);
}

TEST_F(CheckerConnectionTest, StatusRisesByUpdateEventsAndIsSetByBroadcasts) {
    CKavoToolBar* toolbar = NewToolBar();
    // A second client of the same checker, needed to show that a broadcast reaches more than one
    // toolbar.
    CKavoToolBar* other = NewToolBar();
    ASSERT_EQ(toolbar->StatusImageIndex(), 0);
    ASSERT_NE(other->Checker(), nullptr);
    // The sink only posts: nothing changes inside the event call.
    ComPtr<CCheckerEventSink> sink = com::MakeComObject<CCheckerEventSink>(toolbar);
    com::DispParams rise;
    // The event carries one argument, the new level.
    rise.args = {com::Variant(std::int32_t{2})};
    ASSERT_EQ(sink->Invoke(dispid::UpdateCheckerEvents::OnUpUpdate2, 0, 0, rise, nullptr, nullptr,
                           nullptr),
              com::S_OK);
    // Still 0, because the posted message has not run yet; Drain delivers it and the image becomes
    // 2.
    EXPECT_EQ(toolbar->StatusImageIndex(), 0);
    Drain();
    EXPECT_EQ(toolbar->StatusImageIndex(), 2);
    // A lower level waits for the settled state.
    toolbar->HandleMessage(KM_UPDATESTATUS, 1, 0);
    EXPECT_EQ(toolbar->StatusImageIndex(), 2);

    // SendKavoEvent(3, 0) reaches every connected toolbar through the checker.
    other->HandleMessage(KM_UPDATESTATUS, 1, 0);
    ASSERT_EQ(checker_.Checker().SendKavoEvent(3, 0), com::S_OK);
    Drain();
    EXPECT_EQ(toolbar->StatusImageIndex(), 0);
    EXPECT_EQ(other->StatusImageIndex(), 0);

    // Event 1 (an all-check done) reads the display status again; unknown ids change nothing.
    checker_.AddItem("middle", ItemStatus::Updated, engine::kLevelMiddle, "http://m.example/");
    ASSERT_EQ(checker_.Checker().SendKavoEvent(7, 2), com::S_OK);
    Drain();
    EXPECT_EQ(toolbar->StatusImageIndex(), 0);
    ASSERT_EQ(checker_.Checker().SendKavoEvent(1, 1), com::S_OK);
    Drain();
    EXPECT_EQ(toolbar->StatusImageIndex(), 1);
    EXPECT_EQ(other->StatusImageIndex(), 1);

    // A toolbar that went away is told nothing.
    sink->Detach();
    ASSERT_EQ(sink->Invoke(dispid::UpdateCheckerEvents::OnUpUpdate2, 0, 0, rise, nullptr, nullptr,
                           nullptr),
              com::S_OK);
    toolbars_.clear();
    Drain();
    // With every toolbar gone the broadcast still succeeds.
    ASSERT_EQ(checker_.Checker().SendKavoEvent(3, 2), com::S_OK);
}

TEST(UpdateItemComboTest, ItemImagesFollowTheStatus) {
    // Pairs of status and image: 0 gives image 1, 4 and 5 give image 2, and the rest give image 0,
    // including the values 7 and -1 on either side of the range.
    const std::pair<std::int32_t, int> cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 2},
                                                  {5, 2}, {6, 0}, {7, 0}, {-1, 0}};
    for (const auto& [status, image] : cases) {
        EXPECT_EQ(ItemImageForStatus(status), image) << status;
    }
}

TEST_F(CheckerConnectionTest, DropDownListsTheSortedItemsAndUpdatedOnlyFilters) {
    // This item gets a separate open address, which the list has to prefer to the address being
    // checked.
    checker_.AddItem("old", ItemStatus::NotUpdated, engine::kLevelMiddle, "http://old.example/")
        ->openUrl = "http://old.example/open";
    checker_.AddItem("new", ItemStatus::Updated, engine::kLevelMiddle, "http://new.example/");
    checker_.AddItem("bad", ItemStatus::Error, engine::kLevelMiddle, "http://bad.example/");
    CKavoToolBar* toolbar = NewToolBar();
    QComboBox* combo = toolbar->Combo();

    // WM_COMMAND carries the notification code in the high word of its first parameter, hence the
    // shift by 16. The list is filled on this notification, not when the items change.
    toolbar->HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    ASSERT_EQ(combo->count(), 3);
    // Updated items first.
    EXPECT_EQ(combo->itemText(0), QStringLiteral("new"));
    const std::vector<std::string> urls = toolbar->ComboItemUrls();
    ASSERT_EQ(urls.size(), 3u);
    // Only the first place is fixed by this test. The other two entries may come in either order,
    // so each expected address is worked out from the name shown in the same row; this also checks
    // that names and addresses run in parallel.
    for (int i = 0; i < 3; ++i) {
        const std::string name = combo->itemText(i).toStdString();
        const std::string expected =
            name == "old" ? "http://old.example/open" : "http://" + name + ".example/";
        EXPECT_EQ(urls[static_cast<std::size_t>(i)], expected) << name;
    }

    // The second argument restricts the list to updated items. It shows at the next drop-down,
    // where three entries become one and the addresses shrink with them.
    toolbar->SetComboSort(0, true);
    toolbar->HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("new"));
    EXPECT_EQ(toolbar->ComboItemUrls(), std::vector<std::string>{"http://new.example/"});
}

// A collection whose second element cannot be read.
class GappedCollection final : public com::PlainDispatch<IUpdateItemCollection> {
  public:
    explicit GappedCollection(std::vector<ComPtr<IUpdateItem>> items) : items_(std::move(items)) {}
    // Reports the full size, including the element that cannot be read, so that a caller does ask
    // for index 1 and meets the failure.
    com::HRESULT get_Count(std::int32_t* out) override {
        *out = static_cast<std::int32_t>(items_.size());
        return com::S_OK;
    }
    com::HRESULT get_Item(std::int32_t index, IUpdateItem** out) override {
        if (index == 1) {
            return com::E_FAIL;
        }
        return items_[static_cast<std::size_t>(index)].CopyTo(out);
    }
    com::HRESULT Add(IUpdateItem*) override { return com::E_NOTIMPL; }
    // Only records the requested order and leaves the elements where they are, so the test knows
    // which one sits at the gap.
    com::HRESULT Sort(std::int32_t howto) override {
        sortedBy = howto;
        return com::S_OK;
    }
    com::HRESULT get_Rows(std::int32_t, std::int32_t, com::Bstr*) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    std::int32_t sortedBy = -1;

  private:
    // Private, so the object can be neither placed on the stack nor deleted directly; its lifetime
    // is left to the reference count.
    ~GappedCollection() override = default;
    std::vector<ComPtr<IUpdateItem>> items_;
};

// A search history longer than the server keeps: 40 words.
class LongHistory final : public com::ComObject<com::IEnumString> {
  public:
    // Follows the enumerator contract: S_OK only for a full batch, S_FALSE for a short one, with
    // the number delivered in fetched. A first call for 30 gives w0 to w29 and S_OK; a second
    // would give w30 to w39 and S_FALSE. Each string is allocated with the COM task allocator and
    // belongs to the caller.
    com::HRESULT Next(std::uint32_t count, char16_t** strings, std::uint32_t* fetched) override {
        std::uint32_t n = 0;
        for (; n < count && next_ < 40; ++n, ++next_) {
            strings[n] = com::CoTaskMemDup(u"w" + text::AnsiToWide(std::to_string(next_)));
        }
        *fetched = n;
        return n == count ? com::S_OK : com::S_FALSE;
    }
    com::HRESULT Skip(std::uint32_t) override { return com::E_NOTIMPL; }
    com::HRESULT Reset() override { return com::E_NOTIMPL; }
    com::HRESULT Clone(com::IEnumString**) override { return com::E_NOTIMPL; }

  private:
    ~LongHistory() override = default;
    // Position of the next word; it carries over from one call to the next.
    int next_ = 0;
};

// Forty words are on offer and thirty are shown, so filling must stop after one full batch even
// though S_OK leaves more to fetch.
TEST(UpdateItemComboTest, HistoryListShowsOneBatchOfThirtyWords) {
    auto history = com::MakeComObject<LongHistory>();
    QComboBox combo;
    FillHistoryEntries(combo, static_cast<com::IEnumString*>(history.Get()));
    ASSERT_EQ(combo.count(), 30);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("w0"));
    EXPECT_EQ(combo.itemText(29), QStringLiteral("w29"));
}

TEST_F(CheckerConnectionTest, RightClickListsTheSearchHistoryThenItemsAgain) {
    checker_.AddItem("page", ItemStatus::NotUpdated, engine::kLevelMiddle, "http://page.example/");
    for (const char16_t* word : {u"first", u"second", u"検索"}) {
        ASSERT_EQ(checker_.Checker().InsertSearchHistory(com::Bstr(word)), com::S_OK);
    }
    // The expected words are read from the checker instead of being written out, so the test
    // compares the combo box with the order the checker serves, whatever that order is.
    std::vector<QString> expected;
    {
        ComPtr<com::IUnknown> unknown;
        ASSERT_EQ(checker_.Checker().get_SearchHistory(&unknown), com::S_OK);
        ComPtr<com::IEnumString> words;
        ASSERT_EQ(unknown->QueryInterface(com::IEnumString::iid, words.ReleaseAndGetVoidAddress()),
                  com::S_OK);
        char16_t* word = nullptr;
        std::uint32_t fetched = 0;
        // One word per call, until the enumerator answers something other than S_OK at its end.
        // Each word must be freed by the receiver once it has been copied.
        while (words->Next(1, &word, &fetched) == com::S_OK) {
            expected.push_back(QString::fromStdU16String(word));
            com::CoTaskMemFree(word);
        }
        // Without this check two empty lists would compare equal and the test would pass for
        // nothing.
        ASSERT_EQ(expected.size(), 3u);
    }
    CKavoToolBar* toolbar = NewToolBar();
    QComboBox* combo = toolbar->Combo();
    // The first parameter of WM_CONTEXTMENU is the handle of the window that was clicked, here the
    // combo box.
    toolbar->HandleMessage(WM_CONTEXTMENU, static_cast<std::uintptr_t>(browser::HandleOf(combo)),
                           0);
    std::vector<QString> shown;
    for (int i = 0; i < combo->count(); ++i) {
        shown.push_back(combo->itemText(i));
    }
    EXPECT_EQ(shown, expected);
    // Search words have no address to open, so the list of addresses must be empty while they are
    // shown.
    EXPECT_TRUE(toolbar->ComboItemUrls().empty());
    // Closes the list that the right click opened before the ordinary drop-down is tried.
    combo->hidePopup();

    // The next plain drop-down is the items list again.
    toolbar->HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    // One entry instead of three: the history words were replaced, not added to.
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("page"));
}

TEST_F(CheckerConnectionTest, AnEntryThatCannotBeAddedDoesNotShiftTheFollowingUrls) {
    checker_.AddItem("a", ItemStatus::NotUpdated, engine::kLevelMiddle, "http://a.example/");
    checker_.AddItem("b", ItemStatus::NotUpdated, engine::kLevelMiddle, "http://b.example/");
    checker_.AddItem("c", ItemStatus::TimedOut, engine::kLevelMiddle, "http://c.example/");
    ComPtr<IUpdateItemCollection> snapshot;
    ASSERT_EQ(checker_.Checker().get_Items(&snapshot), com::S_OK);
    // Real elements are taken from the checker's snapshot and then served through the collection
    // with the gap, so only the failure at index 1 is artificial.
    std::vector<ComPtr<IUpdateItem>> elements(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(snapshot->get_Item(i, &elements[static_cast<std::size_t>(i)]), com::S_OK);
    }
    auto gapped = com::MakeComObject<GappedCollection>(elements);
    QComboBox combo;
    std::vector<std::string> urls;
    // The sort order is passed on to the collection, which the recorded value 5 confirms.
    FillItemEntries(combo, *gapped, 5, urls);
    EXPECT_EQ(gapped->sortedBy, 5);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("a"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("c"));
    // Item b is missing from both lists, so row 1 is c in the combo box and in the addresses. Had
    // an address been kept for the failed entry, picking c would open the wrong page.
    EXPECT_EQ(urls, (std::vector<std::string>{"http://a.example/", "http://c.example/"}));
}

// Adds a real browser window, opened on a local page, to the checker and toolbars of the base
// fixture.
class CheckerBrowserTest : public CheckerConnectionTest {
  protected:
    void SetUp() override {
        CheckerConnectionTest::SetUp();
        browser::InstallBrowserObjects(f_.Process());
        f_.Page("/a", "<html><head><title>A</title></head><body>a</body></html>");
        f_.Page("/b", "<html><head><title>B</title></head><body>b</body></html>");
        w_ = f_.OpenAndWait(f_.Url("/a"));
        ASSERT_NE(w_, nullptr);
    }
    void TearDown() override {
        // The browser fixture is a member of this derived class and is destroyed before the base's
        // members. The toolbars therefore let go of the browser here and are then destroyed by the
        // base's TearDown, while the window still exists.
        for (auto& toolbar : toolbars_) {
            toolbar->SetBrowser(nullptr);
        }
        CheckerConnectionTest::TearDown();
    }

    test::BrowserFixture f_;
    browser::BrowserWindow* w_ = nullptr;
};

TEST_F(CheckerBrowserTest, PickingAnItemOpensItAndTheVisitIsReported) {
    const std::string urlB = f_.Url("/b").toString().toStdString();
    // The item watches the address of a page that the fixture serves, so that opening it leads to
    // a visit the checker can match.
    engine::TargetItemRef b = checker_.AddItem("b", ItemStatus::Updated, engine::kLevelHigh, urlB);
    CKavoToolBar* toolbar = NewToolBar();
    toolbar->SetBrowser(browser::WebBrowser::Of(w_).Get());
    ASSERT_EQ(toolbar->StatusImageIndex(), 2);

    QComboBox* combo = toolbar->Combo();
    toolbar->HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    ASSERT_EQ(combo->count(), 1);
    // Selecting alone opens nothing; the toolbar acts on the selection when the close-up
    // notification arrives.
    combo->setCurrentIndex(0);
    toolbar->HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_CLOSEUP) << 16, 0);
    // The toolbar's own navigation counts as the user's click until the browser's events.
    EXPECT_TRUE(toolbar->UserClick());
    // The visit marks the item opened: the state settles to 0 and every toolbar is told.
    ASSERT_TRUE(WaitUntil([&] { return b->status == ItemStatus::NotUpdated; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return toolbar->StatusImageIndex() == 0; }, 20000));
    // The flag set by the toolbar's own navigation has been used up by the browser's events.
    EXPECT_FALSE(toolbar->UserClick());
}

TEST_F(CheckerBrowserTest, StatusPageIsTheDataFileAndEventOneRefreshesItWhileShown) {
    CKavoToolBar* toolbar = NewToolBar();
    toolbar->SetBrowser(browser::WebBrowser::Of(w_).Get());
    const QString statusUrl = QStringLiteral("file://") +
                              QString::fromStdString((folder_.Folder() / "data.xml").string());
    int shown = 0;
    // Counts the reports with handler 0 for the status page's address, so each load of that page
    // adds one and other pages add nothing.
    QObject::connect(toolbar, &CKavoToolBar::browserEvent, toolbar,
                     [&](int handler, const QString& url) {
                         if (handler == 0 && url == statusUrl) {
                             ++shown;
                         }
                     });
    toolbar->ShowStatusPage();
    ASSERT_TRUE(WaitUntil([&] { return shown == 1; }, 20000));
    // Shown now: the end of an all-check run loads it again.
    ASSERT_EQ(checker_.Checker().SendKavoEvent(1, 0), com::S_OK);
    ASSERT_TRUE(WaitUntil([&] { return shown == 2; }, 20000));
    // Elsewhere it is left alone.
    ASSERT_TRUE(f_.NavigateAndWait(w_, f_.Url("/a")));
    ASSERT_EQ(checker_.Checker().SendKavoEvent(1, 0), com::S_OK);
    Drain();
    ASSERT_TRUE(f_.NavigateAndWait(w_, f_.Url("/b")));
    EXPECT_EQ(shown, 2);
}

// Calls the document event directly and gives the toolbar no browser, so the address passed in is
// the only thing that decides whether a visit is reported.
TEST_F(CheckerBrowserTest, OnlyHttpPagesAreReported) {
    engine::TargetItemRef local =
        checker_.AddItem("local", ItemStatus::Updated, engine::kLevelMiddle, "about:blank");
    // An item at the upper-case address: were that address reported, the checker would mark it.
    engine::TargetItemRef upper =
        checker_.AddItem("upper", ItemStatus::Updated, engine::kLevelMiddle, "HTTP://x.example/");
    CKavoToolBar* toolbar = NewToolBar();
    toolbar->Events().OnDocumentComplete(nullptr, u"about:blank");
    toolbar->Events().OnDocumentComplete(nullptr, u"HTTP://x.example/");
    EXPECT_EQ(local->status, ItemStatus::Updated);
    EXPECT_EQ(upper->status, ItemStatus::Updated);
    // The counterpart to the two unchanged items: a lower-case http address is reported and its
    // item is marked at once, without running any messages. This shows that the unchanged states
    // above come from the toolbar's filter and not from a checker that ignores visits.
    engine::TargetItemRef plain =
        checker_.AddItem("plain", ItemStatus::Updated, engine::kLevelMiddle, "http://x.example/");
    toolbar->Events().OnDocumentComplete(nullptr, u"http://x.example/");
    EXPECT_EQ(plain->status, ItemStatus::NotUpdated);
}

}  // namespace
}  // namespace kavo::tovel
