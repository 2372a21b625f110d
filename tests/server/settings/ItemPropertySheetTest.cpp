// The item property sheet driven through its real widgets on the offscreen platform: what the
// pages show for an item, what OK stores, the validation that keeps the user on a page, and the
// modal entry point the settings window calls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/settings/ItemPropertySheet.h"
#include "server/settings/ItemPropertySheetFields.h"
#include "tests/server/settings/ItemPropertySheetTestDriver.h"

namespace kavo::settings {
namespace {

using engine::TargetItem;

// Items hold their texts in the ANSI code page, so Japanese literals pass through here before they
// are stored in an item or compared with one.
std::string Ansi(const char* utf8) {
    return text::FromUtf8(utf8);
}

// Opens the sheet with show() instead of running it modally, so the test keeps control and can
// look at the sheet after each click. Message boxes go to boxes_, where a refusal is counted and
// its text, caption, flags and owner can be read.
class ItemPropertySheetTest : public ::testing::Test {
  protected:
    // Each call destroys the sheet before it. Widget pointers and item() references taken from the
    // old sheet must not be used afterwards. Waiting until the window is exposed lets the clicks
    // and the isVisible() checks that follow work on a window really on screen.
    ItemPropertySheet& Open(const TargetItem& item) {
        sheet_ = std::make_unique<ItemPropertySheet>(item, boxes_);
        sheet_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
        return *sheet_;
    }

    // Widgets are found by type and object name, so these names are part of what the sheet must
    // keep. Renaming one fails here with the name in the message.
    template <typename W>
    W* Find(const char* name) {
        W* widget = sheet_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    QCheckBox* Check(const char* name) { return Find<QCheckBox>(name); }
    QComboBox* List(const char* name) { return Find<QComboBox>(name); }

    void Type(const char* name, const QString& text) { dialogtest::Retype(Edit(name), text); }
    // Takes UTF-8, so Japanese can be written as an ordinary literal.
    void Type(const char* name, const char* utf8) { Type(name, QString::fromUtf8(utf8)); }

    void Click(QWidget* widget) { dialogtest::Click(widget); }
    void Click(QCheckBox* box) { dialogtest::Click(box); }
    void ClickOk() { Click(Find<QPushButton>("okButton")); }

    QTabWidget* Pages() { return Find<QTabWidget>("pages"); }
    // Clicks the tab itself instead of setting the index, so that the page in front gets its
    // chance to refuse. The new index is not checked here, because some callers expect the page to
    // stay. tabRect and mouseClick both count from the corner of the tab bar.
    void ClickTab(int index) {
        QTabBar* bar = Pages()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // Picks an entry of a drop-down list with the keyboard, as a user would.
    void Pick(const char* name, int index) {
        QComboBox* list = List(name);
        list->setFocus();
        // Home gives a known start whatever entry was chosen, so index presses of Down end on the
        // entry wanted. The entries in between are really selected on the way: picking 3 passes
        // through 0, 1 and 2.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < index; ++i) {
            QTest::keyClick(list, Qt::Key_Down);
        }
        // A failed ASSERT leaves just this helper; the test that called it runs on with the
        // failure recorded.
        ASSERT_EQ(list->currentIndex(), index);
    }

    // The least an item needs to pass the main page's validation: a name and a target URL. The
    // name is stored as it is, so Japanese must already be in ANSI.
    static TargetItem Named(const char* name, const char* url) {
        TargetItem item;
        item.name = name;
        item.targetUrl = url;
        return item;
    }

    void SaveShot(const char* file) { dialogtest::SaveShot(sheet_.get(), file); }

    // Declared before sheet_ and so destroyed after it; the sheet is given this recorder when it
    // is made.
    ui::MessageBoxRecorder boxes_;
    std::unique_ptr<ItemPropertySheet> sheet_;
};

// Gives nearly every field a value other than its default, so that a field that is not shown, or
// not written back by OK, makes a difference.
TEST_F(ItemPropertySheetTest, OpeningShowsTheItemOnBothPages) {
    TargetItem item = Named(Ansi("日記").c_str(), "http://example.jp/diary/");
    item.shortName = Ansi("日");
    item.openUrl = "http://example.jp/";
    item.level = engine::kLevelHigh;
    // Shown as 2 hours and 30 minutes.
    item.interval = 150;
    item.checkState.checkMethods = engine::kCheckDigest | engine::kCheckMetaTag;
    item.checkState.filterFlags = engine::kFilterExtract | engine::kFilterIgnoreCase;
    item.checkState.filterPattern = "<body>.*</body>";
    // Login and proxy are written through Edit() and read through the arrow.
    item.access.Edit().userName = "user";
    item.access.Edit().password = "secret";
    item.access.Edit().useDefaultProxy = false;
    item.access.Edit().proxyServer = "proxy.example.jp";
    item.access.Edit().proxyPort = 8080;
    item.access.Edit().proxyUserName = "puser";
    item.access.Edit().proxyPassword = "psecret";
    item.cacheAddress = false;
    ItemPropertySheet& sheet = Open(item);

    EXPECT_EQ(sheet.windowTitle(), QString::fromUtf8("アイテムの設定"));
    ASSERT_EQ(Pages()->count(), 2);
    EXPECT_EQ(Pages()->tabText(0), QString::fromUtf8("メイン"));
    EXPECT_EQ(Pages()->tabText(1), QString::fromUtf8("オプション"));
    EXPECT_EQ(Pages()->currentIndex(), 0);

    EXPECT_EQ(Edit("nameEdit")->text(), QString::fromUtf8("日記"));
    EXPECT_EQ(Edit("shortNameEdit")->text(), QString::fromUtf8("日"));
    EXPECT_EQ(Edit("targetUrlEdit")->text(), QStringLiteral("http://example.jp/diary/"));
    EXPECT_EQ(Edit("openUrlEdit")->text(), QStringLiteral("http://example.jp/"));
    EXPECT_EQ(List("levelList")->currentText(), QString::fromUtf8("高"));
    EXPECT_FALSE(Check("modifiedSinceCheck")->isChecked());
    EXPECT_FALSE(Check("contentLengthCheck")->isChecked());
    EXPECT_TRUE(Check("digestCheck")->isChecked());
    EXPECT_TRUE(Check("metaTagCheck")->isChecked());
    EXPECT_EQ(Edit("hoursEdit")->text(), QStringLiteral("2"));
    EXPECT_EQ(Edit("minutesEdit")->text(), QStringLiteral("30"));
    // The alignment also carries vertical bits, which are masked off before comparing.
    EXPECT_EQ(Edit("hoursEdit")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(List("filterModeList")->currentText(), QString::fromUtf8("マッチ部分抽出"));
    EXPECT_TRUE(Check("ignoreCaseCheck")->isChecked());
    EXPECT_FALSE(Check("multipleCheck")->isChecked());
    EXPECT_TRUE(Edit("patternEdit")->isEnabled());
    EXPECT_EQ(Edit("patternEdit")->text(), QStringLiteral("<body>.*</body>"));

    // The options page has not been in front yet, so these fields must have been filled when the
    // sheet opened.
    EXPECT_EQ(Edit("userNameEdit")->text(), QStringLiteral("user"));
    EXPECT_EQ(Edit("passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit("proxyPasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Check("useDefaultProxyCheck")->isChecked());
    EXPECT_TRUE(Edit("proxyServerEdit")->isEnabled());
    EXPECT_EQ(Edit("proxyServerEdit")->text(), QStringLiteral("proxy.example.jp"));
    EXPECT_EQ(Edit("proxyPortEdit")->text(), QStringLiteral("8080"));
    EXPECT_EQ(Edit("proxyUserNameEdit")->text(), QStringLiteral("puser"));
    EXPECT_FALSE(Check("cacheAddressCheck")->isChecked());
    SaveShot("item-sheet-main.png");
    // Needed for more than the picture: a page that was never shown is not applied, and without
    // this click the comparison below would say nothing about what the options page writes.
    ClickTab(1);
    EXPECT_EQ(Pages()->currentIndex(), 1);
    SaveShot("item-sheet-options.png");

    // OK without changes gives back the same item.
    ClickOk();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(sheet.applied());
    // Compares the whole item, so a field that OK changes by accident is noticed too.
    EXPECT_EQ(sheet.item(), item);
    EXPECT_EQ(boxes_.count(), 0u);
}

// The label is looked up below page 0, which also checks that it sits on the main page.
TEST_F(ItemPropertySheetTest, TheMainPageSaysWhyTheLastCheckEndedSoWhenThereWasOne) {
    TargetItem item = Named("n", "http://example.jp/");
    Open(item);
    auto* reason = Pages()->widget(0)->findChild<QLabel*>(QStringLiteral("reasonLabel"));
    ASSERT_NE(reason, nullptr);
    // The label exists even without a reason; it is merely hidden.
    EXPECT_FALSE(reason->isVisible());

    item.reason = {engine::ReasonKind::HttpStatus, "HTTP/1.0 404 Not Found"};
    Open(item);
    // Looked up again because the second Open destroyed the sheet that held the first label.
    reason = Pages()->widget(0)->findChild<QLabel*>(QStringLiteral("reasonLabel"));
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(
        reason->text(),
        QString::fromUtf8("前回のチェック：サーバーがエラーを返しました (HTTP/1.0 404 Not Found)"));
}

// Starts from an empty item and pins the defaults first, since the clicks below toggle boxes and
// their result depends on where these began.
TEST_F(ItemPropertySheetTest, ANewItemIsFilledInAndConfirmed) {
    Open(TargetItem{});
    EXPECT_EQ(List("levelList")->currentText(), QString::fromUtf8("中"));
    EXPECT_EQ(List("filterModeList")->currentText(), QString::fromUtf8("使用しない"));
    // Without a filter mode there is nothing for the pattern and its two boxes to act on, so they
    // are disabled.
    EXPECT_FALSE(Edit("patternEdit")->isEnabled());
    EXPECT_FALSE(Check("ignoreCaseCheck")->isEnabled());
    EXPECT_FALSE(Check("multipleCheck")->isEnabled());

    Type("nameEdit", "ニュース");
    Type("shortNameEdit", "ニ");
    Type("targetUrlEdit", "http://news.example.jp/");
    Pick("levelList", 0);
    Click(Check("contentLengthCheck"));  // on by default: now off
    Click(Check("digestCheck"));
    Type("hoursEdit", "1");
    Type("minutesEdit", "90");
    // The mode has to come first, as it enables the two boxes and the pattern field used next.
    Pick("filterModeList", 1);
    Click(Check("ignoreCaseCheck"));
    Click(Check("multipleCheck"));
    Type("patternEdit", "<!--ad-->");
    ClickOk();

    ASSERT_TRUE(sheet_->applied());
    const TargetItem& item = sheet_->item();
    EXPECT_EQ(item.name, Ansi("ニュース"));
    EXPECT_EQ(item.shortName, Ansi("ニ"));
    EXPECT_EQ(item.targetUrl, "http://news.example.jp/");
    // An open URL left empty is accepted and stored empty; it is not filled from the target URL.
    EXPECT_EQ(item.openUrl, "");
    EXPECT_EQ(item.level, engine::kLevelLow);
    // The modified-since box was on from the start and was not touched, the content length was
    // clicked off and the digest clicked on.
    EXPECT_EQ(item.checkState.checkMethods, engine::kCheckModifiedSince | engine::kCheckDigest);
    // 1 hour and 90 minutes: 60 + 90.
    EXPECT_EQ(item.interval, 150);
    // 1 is the deletion mode, 4 ignores case and 8 is the box for multiple matches, 13 together.
    EXPECT_EQ(item.checkState.filterFlags, 1 | 4 | 8);
    EXPECT_EQ(item.checkState.filterPattern, "<!--ad-->");
}

// The interval is hours times 60 plus minutes, and an empty field counts as 0. Nothing limits the
// minutes to 59. 99999999999 hours would be 5999999999940 minutes, far more than 32 bits hold, so
// the largest value is stored instead of a wrapped one.
TEST_F(ItemPropertySheetTest, IntervalFields) {
    struct Case {
        const char* name;
        const char* hours;
        const char* minutes;
        std::int32_t interval;
    } cases[] = {
        {"zero means no automatic check", "0", "0", 0},
        {"minutes above 59 count as they are", "1", "90", 150},
        {"empty fields count 0", "", "", 0},
        {"only minutes", "", "45", 45},
        {"beyond the 32-bit range is held at its largest", "99999999999", "0", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Named("a", "http://a/"));
        Type("hoursEdit", c.hours);
        Type("minutesEdit", c.minutes);
        ClickOk();
        ASSERT_TRUE(sheet_->applied());
        EXPECT_EQ(sheet_->item().interval, c.interval);
    }
}

TEST_F(ItemPropertySheetTest, NumericFieldsTakeDigitsOnly) {
    Open(Named("a", "http://a/"));
    // The letter, the minus and the space are dropped one by one and the digits around them stay,
    // so no sign can get into the field.
    Type("hoursEdit", "1a-2 3");
    EXPECT_EQ(Edit("hoursEdit")->text(), QStringLiteral("123"));
}

// Name and target URL are needed together, and the modes for deletion and extraction need a
// pattern. Each case breaks one rule, on OK first and then on turning the page.
TEST_F(ItemPropertySheetTest, MainPageValidationKeepsTheSheetOpen) {
    struct Case {
        const char* name;
        const char* itemName;
        const char* url;
        int filterMode;
        const char* pattern;
        const char* message;
    } cases[] = {
        {"name without target URL", "a", "", 0, "", "名前とチェック対象URLは必ず設定してください"},
        {"target URL without name", "", "http://a/", 0, "",
         "名前とチェック対象URLは必ず設定してください"},
        {"extraction without pattern", "a", "http://a/", 2, "",
         "フィルタの正規表現が指定されていません"},
        {"deletion without pattern", "a", "http://a/", 1, "",
         "フィルタの正規表現が指定されていません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives the sheets, so it is emptied to make the counts below belong to
        // this case.
        boxes_.Clear();
        Open(TargetItem{});
        Type("nameEdit", c.itemName);
        Type("targetUrlEdit", c.url);
        Pick("filterModeList", c.filterMode);
        Type("patternEdit", c.pattern);
        ClickOk();
        ASSERT_EQ(boxes_.count(), 1u);
        EXPECT_EQ(boxes_.last().text, Ansi(c.message));
        EXPECT_EQ(boxes_.last().caption, Ansi("アイテムの設定"));
        EXPECT_EQ(boxes_.last().flags, ui::MB_ICONINFORMATION);
        // The owner is the page that refused, not the sheet around it.
        EXPECT_EQ(boxes_.last().owner, sheet_->findChild<QWidget*>(QStringLiteral("mainPage")));
        EXPECT_TRUE(sheet_->isVisible());
        EXPECT_FALSE(sheet_->applied());

        // The same check runs when the user turns to the other page; the page stays.
        ClickTab(1);
        // One box came from OK and one from the tab. The click is refused, so the index is still
        // 0.
        EXPECT_EQ(boxes_.count(), 2u);
        EXPECT_EQ(Pages()->currentIndex(), 0);
        // A refusal leaves what the user typed in place to be corrected.
        EXPECT_EQ(Edit("nameEdit")->text(), QString::fromUtf8(c.itemName));
    }
}

// Control characters (a page title with a tab, a pasted line end) would be dropped from the data
// file and the item read back changed: the sheet refuses them, field by field, on the page that
// holds them.
TEST_F(ItemPropertySheetTest, ControlCharactersAreRefusedWithAMessage) {
    // Each case puts a control character into one field of a valid item; page is the page that
    // field is on.
    const struct {
        const char* name;
        void (*spoil)(TargetItem&);
        int page;
    } cases[] = {
        {"tab in the name", [](TargetItem& t) { t.name = "a\tb"; }, 0},
        {"form feed in the short name", [](TargetItem& t) { t.shortName = "s\f"; }, 0},
        {"line feed in the target URL", [](TargetItem& t) { t.targetUrl = "http://a/\nx"; }, 0},
        {"escape in the open URL", [](TargetItem& t) { t.openUrl = "http://a/\x1b"; }, 0},
        {"form feed in the filter pattern",
         [](TargetItem& t) {
             // A filter mode goes with the pattern so that the filter is in use when it is
             // checked.
             t.checkState.filterFlags = engine::kFilterDelete;
             t.checkState.filterPattern = "<a\f>";
         },
         0},
        {"tab in the user name", [](TargetItem& t) { t.access.Edit().userName = "u\tv"; }, 1},
        {"carriage return in the proxy server",
         [](TargetItem& t) {
             // The server field is read only with the own proxy chosen. The port is given as well,
             // so that the message about a missing port cannot take the place of the one expected.
             t.access.Edit().useDefaultProxy = false;
             t.access.Edit().proxyServer = "proxy\r";
             t.access.Edit().proxyPort = 8080;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        TargetItem item = Named("a", "http://a/");
        c.spoil(item);
        Open(item);
        // A page that was never shown does not validate, so the options page must be brought to
        // the front before OK.
        if (c.page == 1) {
            ClickTab(1);
        }
        ClickOk();
        ASSERT_EQ(boxes_.count(), 1u);
        EXPECT_EQ(boxes_.last().text, fields::ControlCharacterMessage());
        EXPECT_EQ(boxes_.last().flags, ui::MB_ICONINFORMATION);
        EXPECT_TRUE(sheet_->isVisible());
        EXPECT_FALSE(sheet_->applied());
    }
    // Bytes of double-byte characters and DEL are not control characters.
    boxes_.Clear();
    // The lead byte of the first character is 0x95, which would count as below 0x20 if compared as
    // a signed char. DEL, 0x7F, lies above that range and passes as well.
    Open(Named(Ansi("表示ソフト").c_str(), "http://a/\x7f"));
    ClickOk();
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_TRUE(sheet_->applied());
}

TEST_F(ItemPropertySheetTest, TagRemovalFixesThePatternAndReopensAsTagRemoval) {
    Open(Named("a", "http://a/"));
    Pick("filterModeList", 3);
    // The mode supplies its own pattern, the shortest match from < to >, which takes one tag at a
    // time. The multiple box is on so that it goes on past the first tag.
    EXPECT_EQ(Edit("patternEdit")->text(), QStringLiteral("<.+?>"));
    EXPECT_TRUE(Check("multipleCheck")->isChecked());
    EXPECT_FALSE(Check("ignoreCaseCheck")->isChecked());
    EXPECT_FALSE(Edit("patternEdit")->isEnabled());
    EXPECT_FALSE(Check("multipleCheck")->isEnabled());
    EXPECT_FALSE(Check("ignoreCaseCheck")->isEnabled());
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    // A copy, not a reference, because the next Open destroys the sheet that owns this item.
    TargetItem item = sheet_->item();
    // 16 marks tag removal, 1 is deletion and 8 is multiple: 16 + 1 + 8.
    EXPECT_EQ(item.checkState.filterFlags, 25);
    EXPECT_EQ(item.checkState.filterPattern, "<.+?>");

    Open(item);
    EXPECT_EQ(List("filterModeList")->currentIndex(), 3);
    EXPECT_TRUE(Check("multipleCheck")->isChecked());
    EXPECT_FALSE(Edit("patternEdit")->isEnabled());

    // Leaving tag removal empties the pattern and clears both boxes.
    Pick("filterModeList", 1);
    EXPECT_EQ(Edit("patternEdit")->text(), QString());
    EXPECT_FALSE(Check("multipleCheck")->isChecked());
    EXPECT_TRUE(Edit("patternEdit")->isEnabled());
}

// Covers stored flags the sheet itself would not write. With both 1 and 2 set deletion wins, 17 is
// needed for tag removal, and 4 or 8 without a mode means no filter, with both boxes shown off.
TEST_F(ItemPropertySheetTest, FilterModeFromStoredFlags) {
    struct Case {
        std::uint16_t flags;
        int index;
        bool ignoreCase;
        bool multiple;
    } cases[] = {
        {0, 0, false, false},       {1, 1, false, false},     {2, 2, false, false},
        {17, 3, false, false},      {25, 3, false, true},     {1 | 2, 1, false, false},
        {2 | 4 | 8, 2, true, true}, {4 | 8, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TargetItem item = Named("a", "http://a/");
        item.checkState.filterFlags = c.flags;
        // A pattern is needed here, or the deletion and extraction cases would be refused on OK.
        item.checkState.filterPattern = "x";
        Open(item);
        EXPECT_EQ(List("filterModeList")->currentIndex(), c.index);
        EXPECT_EQ(Check("ignoreCaseCheck")->isChecked(), c.ignoreCase);
        EXPECT_EQ(Check("multipleCheck")->isChecked(), c.multiple);
        ClickOk();
        ASSERT_TRUE(sheet_->applied());
        // Mode 0 writes no flags at all; the others write back what they show.
        std::uint16_t expected =
            c.index == 0   ? 0
            : c.index == 3 ? std::uint16_t(17 | (c.multiple ? 8 : 0))
                           : std::uint16_t(c.index | (c.ignoreCase ? 4 : 0) | (c.multiple ? 8 : 0));
        // So 14 comes back as 14 and 25 as 25, but 3 comes back as 1 and 12 as 0: OK alone can
        // tidy the stored flags.
        EXPECT_EQ(sheet_->item().checkState.filterFlags, expected);
    }
}

// Once a server is typed, a missing port keeps the user on the options page, both on turning the
// page and on OK. Filling it in lets the same sheet be accepted.
TEST_F(ItemPropertySheetTest, OptionsPageOwnProxyNeedsAPort) {
    Open(Named("a", "http://a/"));
    ClickTab(1);
    ASSERT_EQ(Pages()->currentIndex(), 1);
    // A new item uses the default proxy, so the click below turns that off and frees the fields of
    // its own proxy.
    EXPECT_TRUE(Check("useDefaultProxyCheck")->isChecked());
    EXPECT_FALSE(Edit("proxyServerEdit")->isEnabled());
    Click(Check("useDefaultProxyCheck"));
    EXPECT_TRUE(Edit("proxyServerEdit")->isEnabled());
    EXPECT_TRUE(Edit("proxyPortEdit")->isEnabled());
    Type("proxyServerEdit", "proxy.example.jp");

    ClickTab(0);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.last().text, Ansi("プロキシポートの指定がなされていません"));
    EXPECT_EQ(boxes_.last().caption, Ansi("アイテムの設定"));
    // Here the options page owns the box, as it is the page that refused.
    EXPECT_EQ(boxes_.last().owner, sheet_->findChild<QWidget*>(QStringLiteral("optionsPage")));
    EXPECT_EQ(Pages()->currentIndex(), 1);
    // OK runs the same check again, which gives the second box.
    ClickOk();
    EXPECT_EQ(boxes_.count(), 2u);
    EXPECT_TRUE(sheet_->isVisible());

    Type("proxyPortEdit", "3128");
    Type("proxyUserNameEdit", "pu");
    Type("proxyPasswordEdit", "pw");
    Type("userNameEdit", "u");
    Type("passwordEdit", "p");
    // Caching the address is on by default, so one click turns it off.
    Click(Check("cacheAddressCheck"));
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    const TargetItem& item = sheet_->item();
    EXPECT_FALSE(item.access->useDefaultProxy);
    EXPECT_EQ(item.access->proxyServer, "proxy.example.jp");
    EXPECT_EQ(item.access->proxyPort, 3128);
    EXPECT_EQ(item.access->proxyUserName, "pu");
    EXPECT_EQ(item.access->proxyPassword, "pw");
    EXPECT_EQ(item.access->userName, "u");
    EXPECT_EQ(item.access->password, "p");
    EXPECT_FALSE(item.cacheAddress);
}

// Choosing the default proxy changes the switch and leaves the item's server, port and user name
// alone, so they are still there if the user switches back.
TEST_F(ItemPropertySheetTest, DefaultProxyLeavesTheOwnProxyFieldsUnread) {
    TargetItem item = Named("a", "http://a/");
    item.access.Edit().useDefaultProxy = false;
    item.access.Edit().proxyServer = "old.example.jp";
    item.access.Edit().proxyPort = 8080;
    item.access.Edit().proxyUserName = "pu";
    Open(item);
    ClickTab(1);
    Click(Check("useDefaultProxyCheck"));
    EXPECT_FALSE(Edit("proxyServerEdit")->isEnabled());
    // With the own proxy chosen, an empty port next to a server would be refused.
    Type("proxyPortEdit", "");  // not read while the default proxy is chosen
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_TRUE(sheet_->item().access->useDefaultProxy);
    EXPECT_EQ(sheet_->item().access->proxyServer, "old.example.jp");
    EXPECT_EQ(sheet_->item().access->proxyPort, 8080);
    EXPECT_EQ(sheet_->item().access->proxyUserName, "pu");
}

// Login and proxy are held apart from the record only when the item has any: a sheet applied
// with the options page at its defaults adds none to a plain item.
TEST_F(ItemPropertySheetTest, OptionsAtTheirDefaultsAddNoAccessPartToTheItem) {
    Open(Named("a", "http://a/"));
    // The page must have been shown, or it would not be applied and the check below would prove
    // nothing.
    ClickTab(1);
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    EXPECT_FALSE(sheet_->item().access.allocated());

    Open(Named("a", "http://a/"));
    ClickTab(1);
    // One field away from its default is enough to give the item its own access part.
    Type("userNameEdit", "u");
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    EXPECT_TRUE(sheet_->item().access.allocated());
    EXPECT_EQ(sheet_->item().access->userName, "u");
}

// Opens the same item twice, first leaving the options page alone and then visiting it, so that
// the visit is the one difference between the two results.
TEST_F(ItemPropertySheetTest, APageNeverShownNeitherValidatesNorApplies) {
    // Own proxy without a server: had the options page been applied, its empty proxy user name
    // field would have replaced the item's.
    TargetItem item = Named("a", "http://a/");
    item.access.Edit().useDefaultProxy = false;
    item.access.Edit().proxyUserName = "kept";
    Open(item);
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    EXPECT_EQ(sheet_->item().access->proxyUserName, "kept");

    Open(item);
    ClickTab(1);
    // No port is given either, yet OK goes through: the port is asked for when a server is named,
    // and here there is none.
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    EXPECT_EQ(sheet_->item().access->proxyUserName, "");
}

// The limit counts ANSI bytes, not characters. 300 characters of two bytes are 600 bytes; 249 of
// them make 498, and one more would need 500.
TEST_F(ItemPropertySheetTest, TextsAreCutTo499Bytes) {
    Open(Named("a", "http://a/"));
    Type("nameEdit", QString(600, u'a'));
    Type("shortNameEdit", QString(300, QChar(0x3042)));  // あ, two bytes each
    ClickOk();
    ASSERT_TRUE(sheet_->applied());
    EXPECT_EQ(sheet_->item().name, std::string(499, 'a'));
    EXPECT_EQ(sheet_->item().shortName.size(), 498u);  // never half a character
    EXPECT_EQ(text::AnsiToQString(sheet_->item().shortName), QString(249, QChar(0x3042)));
}

// The modal entry point: the caller's item changes only on OK.
TEST_F(ItemPropertySheetTest, EditChangesTheItemOnlyOnOk) {
    // Edit does not return until the sheet is closed, so the answer has to be queued before the
    // call. The zero timer fires once the sheet's own event loop runs, and then finds the sheet as
    // the active modal widget, since Edit hands out no pointer to it.
    auto answer = [](const char* button, const char* newName) {
        QTimer::singleShot(0, qApp, [button, newName] {
            auto* sheet = qobject_cast<ItemPropertySheet*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
            name->setText(QString::fromLatin1(newName));
            QTest::mouseClick(sheet->findChild<QPushButton*>(QString::fromLatin1(button)),
                              Qt::LeftButton);
        });
    };
    TargetItem item = Named("before", "http://a/");
    // The name is changed before Cancel is clicked, so an edit that wrote straight into the
    // caller's item would show up below.
    answer("cancelButton", "changed");
    EXPECT_FALSE(ItemPropertySheet::Edit(item, boxes_, nullptr));
    EXPECT_EQ(item.name, "before");

    // The same steps with OK: the return value tells the caller that the item was changed.
    answer("okButton", "after");
    EXPECT_TRUE(ItemPropertySheet::Edit(item, boxes_, nullptr));
    EXPECT_EQ(item.name, "after");
}

}  // namespace
}  // namespace kavo::settings
