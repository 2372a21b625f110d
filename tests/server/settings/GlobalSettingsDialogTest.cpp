// The global settings dialog on real widgets: what it shows, the time-out and port checks that
// keep it open, and what OK puts into the settings in memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/settings/GlobalSettingsDialog.h"
#include "tests/server/settings/ItemPropertySheetTestDriver.h"

namespace kavo::settings {
namespace {

using engine::BrowserProxy;
using engine::OskelSettingsValues;

// Compares the listed fields one by one, to show that a refused or cancelled dialog left the
// settings alone. A field added to the settings has to be added here as well, or a change to it
// goes unnoticed.
bool Same(const OskelSettingsValues& a, const OskelSettingsValues& b) {
    return a.timeOut == b.timeOut && a.useBrowserProxy == b.useBrowserProxy &&
           a.proxyHost == b.proxyHost && a.proxyPort == b.proxyPort &&
           a.proxyUserName == b.proxyUserName && a.proxyPassword == b.proxyPassword &&
           a.dblClkOpenUrl == b.dblClkOpenUrl && a.checkHttps == b.checkHttps &&
           a.notify == b.notify;
}

class GlobalSettingsDialogTest : public ::testing::Test {
  protected:
    // Opens a new dialog on settings_, replacing the one before, so settings have to be filled in
    // first. The last argument supplies the browser's proxy; it reads browserProxy_ when called
    // and counts the calls, which lets a test tell when the dialog asks.
    GlobalSettingsDialog& Open() {
        dialog_ = std::make_unique<GlobalSettingsDialog>(settings_, boxes_, nullptr, [this] {
            ++browserProxyReads_;
            return browserProxy_;
        });
        dialog_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }

    // Finds the field by object name; the name is printed on failure because many tests share this
    // helper.
    QLineEdit* Edit(const char* name) {
        auto* edit = dialog_->findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }
    QCheckBox* BrowserProxyCheck() {
        return dialog_->findChild<QCheckBox*>(QStringLiteral("useBrowserProxyCheck"));
    }
    void Type(const char* name, const char* text) {
        dialogtest::Retype(Edit(name), QString::fromUtf8(text));
    }
    void ClickOk() {
        dialogtest::Click(dialog_->findChild<QPushButton*>(QStringLiteral("okButton")));
    }
    // The four fields must switch together. Counting them catches a partial state: three enabled
    // fields fail the check, whereas looking at a single one would miss it.
    bool ProxyFieldsEnabled() {
        int enabled = 0;
        for (const char* name :
             {"proxyHostEdit", "proxyPortEdit", "proxyUserNameEdit", "proxyPasswordEdit"}) {
            enabled += Edit(name)->isEnabled() ? 1 : 0;
        }
        EXPECT_TRUE(enabled == 0 || enabled == 4);
        return enabled == 4;
    }

    // A complete set that OK accepts as it stands: the time-out of 60 is above the minimum of 15
    // and the host has a port. Tests change one thing at a time from here.
    static OskelSettingsValues OwnProxy() {
        OskelSettingsValues values;
        values.timeOut = 60;
        values.useBrowserProxy = false;
        values.proxyHost = "proxy.example.jp";
        values.proxyPort = 8080;
        values.proxyUserName = "pu";
        values.proxyPassword = "secret";
        return values;
    }

    OskelSettingsValues settings_;
    // Empty stands for a browser proxy that cannot be read.
    std::optional<BrowserProxy> browserProxy_;
    int browserProxyReads_ = 0;
    ui::MessageBoxRecorder boxes_;
    // Declared last and so destroyed first, before the settings and the message recorder it was
    // given.
    std::unique_ptr<GlobalSettingsDialog> dialog_;
};

// The stored host and port came from the browser, so the dialog leaves these fields blank and
// disabled instead of offering them as the user's own values.
TEST_F(GlobalSettingsDialogTest, OpeningWithTheBrowserProxy) {
    settings_.timeOut = 300;
    settings_.useBrowserProxy = true;
    settings_.proxyHost = "browser.example.jp";
    settings_.proxyPort = 3128;
    GlobalSettingsDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("全体の設定"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(),
              QString::fromUtf8("ｷｬﾝｾﾙ"));
    EXPECT_EQ(Edit("timeOutEdit")->text(), QStringLiteral("300"));
    EXPECT_TRUE(BrowserProxyCheck()->isChecked());
    EXPECT_FALSE(ProxyFieldsEnabled());
    EXPECT_EQ(Edit("proxyHostEdit")->text(), QString());
    EXPECT_EQ(Edit("proxyPortEdit")->text(), QString());

    // The switch enables the fields when unchecked and greys them again when checked.
    dialogtest::Click(BrowserProxyCheck());
    EXPECT_TRUE(ProxyFieldsEnabled());
    dialogtest::Click(BrowserProxyCheck());
    EXPECT_FALSE(ProxyFieldsEnabled());
}

TEST_F(GlobalSettingsDialogTest, OpeningWithTheOwnProxyShowsItMasked) {
    settings_ = OwnProxy();
    Open();
    EXPECT_FALSE(BrowserProxyCheck()->isChecked());
    EXPECT_TRUE(ProxyFieldsEnabled());
    EXPECT_EQ(Edit("timeOutEdit")->text(), QStringLiteral("60"));
    EXPECT_EQ(Edit("proxyHostEdit")->text(), QStringLiteral("proxy.example.jp"));
    EXPECT_EQ(Edit("proxyPortEdit")->text(), QStringLiteral("8080"));
    EXPECT_EQ(Edit("proxyUserNameEdit")->text(), QStringLiteral("pu"));
    EXPECT_EQ(Edit("proxyPasswordEdit")->echoMode(), QLineEdit::Password);
    // The alignment value also holds vertical flags, so it is masked before the comparison.
    EXPECT_EQ(Edit("timeOutEdit")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    dialogtest::SaveShot(dialog_.get(), "global-settings.png");
}

// The limit is inclusive: 14 is refused and 15 accepted. An empty field is refused with the same
// message as 0.
TEST_F(GlobalSettingsDialogTest, TimeOutOfAtLeast15Seconds) {
    struct Case {
        const char* timeOut;
        bool accepted;
    } cases[] = {{"14", false}, {"15", true}, {"", false}, {"0", false}, {"3600", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeOut);
        boxes_.Clear();
        // Settings, recorder and dialog are set up anew for each case, because an accepted case
        // writes its time-out into settings_.
        settings_ = OwnProxy();
        const OskelSettingsValues before = settings_;
        Open();
        Type("timeOutEdit", c.timeOut);
        ClickOk();
        if (c.accepted) {
            EXPECT_EQ(dialog_->result(), QDialog::Accepted);
            EXPECT_EQ(boxes_.count(), 0u);
            EXPECT_EQ(settings_.timeOut, std::atoi(c.timeOut));
            continue;
        }
        ASSERT_EQ(boxes_.count(), 1u);
        EXPECT_EQ(boxes_.last().text,
                  text::FromUtf8("タイムアウトは15秒以上の値を設定してください"));
        EXPECT_EQ(boxes_.last().caption, text::FromUtf8("全体の設定"));
        EXPECT_EQ(boxes_.last().flags, ui::MB_ICONINFORMATION);
        EXPECT_EQ(boxes_.last().owner, dialog_.get());
        EXPECT_TRUE(dialog_->isVisible());
        // A refusal writes nothing at all, not even the fields that were in order.
        EXPECT_TRUE(Same(settings_, before));
    }
}

// A host without a port is refused, then the same dialog is completed and accepted, so the refusal
// must leave it usable.
TEST_F(GlobalSettingsDialogTest, OwnProxyWithoutPortIsRefused) {
    settings_.useBrowserProxy = true;
    Open();
    dialogtest::Click(BrowserProxyCheck());
    Type("proxyHostEdit", "proxy.example.jp");
    ClickOk();
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.last().text, text::FromUtf8("プロキシポートの指定がなされていません"));
    EXPECT_EQ(boxes_.last().caption, text::FromUtf8("全体の設定"));
    EXPECT_TRUE(dialog_->isVisible());
    // The box was unchecked in the dialog, yet the setting still says true: nothing is stored
    // until all checks have passed.
    EXPECT_TRUE(settings_.useBrowserProxy);

    Type("proxyPortEdit", "8080");
    Type("proxyUserNameEdit", "user");
    Type("proxyPasswordEdit", "pass");
    Type("timeOutEdit", "30");
    ClickOk();
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(settings_.timeOut, 30);
    EXPECT_FALSE(settings_.useBrowserProxy);
    EXPECT_EQ(settings_.proxyHost, "proxy.example.jp");
    EXPECT_EQ(settings_.proxyPort, 8080);
    EXPECT_EQ(settings_.proxyUserName, "user");
    EXPECT_EQ(settings_.proxyPassword, "pass");
    // With the user's own proxy the browser's is not asked for, neither at opening nor in the two
    // OK clicks.
    EXPECT_EQ(browserProxyReads_, 0);
}

// With the box checked, OK fetches the browser's proxy once and stores it in place of the user's
// own. An unreadable proxy is not an error: the host becomes empty, the port 0, and the dialog
// still closes. User name and password are cleared in both cases.
TEST_F(GlobalSettingsDialogTest, BrowserProxyIsReadOnOk) {
    struct Case {
        const char* name;
        std::optional<BrowserProxy> browser;
        std::string host;
        int port;
    } cases[] = {
        {"readable", BrowserProxy{"ie.example.jp", 8000}, "ie.example.jp", 8000},
        {"not readable", std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_ = OwnProxy();
        browserProxy_ = c.browser;
        browserProxyReads_ = 0;
        Open();
        // OwnProxy starts with the box unchecked, so a single click checks it.
        dialogtest::Click(BrowserProxyCheck());
        EXPECT_FALSE(ProxyFieldsEnabled());
        ClickOk();
        EXPECT_EQ(dialog_->result(), QDialog::Accepted);
        EXPECT_EQ(browserProxyReads_, 1);
        EXPECT_TRUE(settings_.useBrowserProxy);
        EXPECT_EQ(settings_.proxyHost, c.host);
        EXPECT_EQ(settings_.proxyPort, c.port);
        EXPECT_EQ(settings_.proxyUserName, "");
        EXPECT_EQ(settings_.proxyPassword, "");
    }
}

// An empty host means that no proxy is used, so the port is not demanded although its field is
// empty as well. Just the host is stored: the port stays 8080, and the typed name "other" is
// dropped in favour of the stored "pu".
TEST_F(GlobalSettingsDialogTest, EmptyHostKeepsPortAndCredentials) {
    settings_ = OwnProxy();
    Open();
    Type("proxyHostEdit", "");
    Type("proxyPortEdit", "");
    Type("proxyUserNameEdit", "other");
    ClickOk();
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(boxes_.count(), 0u);
    EXPECT_EQ(settings_.proxyHost, "");
    EXPECT_EQ(settings_.proxyPort, 8080);
    EXPECT_EQ(settings_.proxyUserName, "pu");
    EXPECT_EQ(settings_.proxyPassword, "secret");
}

TEST_F(GlobalSettingsDialogTest, CancelChangesNothing) {
    settings_ = OwnProxy();
    const OskelSettingsValues before = settings_;
    // Queued before Edit is called, because Edit is modal and returns after its dialog has closed.
    QTimer::singleShot(0, qApp, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // 99 is a valid time-out, so OK would have stored it; that the settings stay the same is
        // due to the cancel button.
        dialog->findChild<QLineEdit*>(QStringLiteral("timeOutEdit"))->setText(QStringLiteral("99"));
        dialogtest::Click(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    });
    EXPECT_FALSE(GlobalSettingsDialog::Edit(settings_, boxes_, nullptr));
    EXPECT_TRUE(Same(settings_, before));
}

// The two switches are moved in opposite directions, https from off to on and notifications from
// on to off. If the dialog mixed up the two when storing, both final values would be wrong.
TEST_F(GlobalSettingsDialogTest, HttpsChecksAndNotificationsAreSwitchesOfTheirOwn) {
    Open();
    auto* https = dialog_->findChild<QCheckBox*>(QStringLiteral("checkHttpsCheck"));
    auto* notify = dialog_->findChild<QCheckBox*>(QStringLiteral("notifyCheck"));
    ASSERT_NE(https, nullptr);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(https->text(), QString::fromUtf8("httpsのページもチェックする"));
    // The defaults: https off, notifications on.
    EXPECT_FALSE(https->isChecked());
    EXPECT_TRUE(notify->isChecked());
    dialogtest::Click(https);
    dialogtest::Click(notify);
    ClickOk();
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_TRUE(settings_.checkHttps);
    EXPECT_FALSE(settings_.notify);
    // The untouched time-out keeps its default through the round trip from field to setting.
    EXPECT_EQ(settings_.timeOut, 300);
}

}  // namespace
}  // namespace kavo::settings
