// The new-window decision and the commands of pop-up suppression, against a recording toolbar.
#include <gtest/gtest.h>

#include <QMenu>

#include <set>
#include "platform/text/AnsiText.h"
#include "toolbar/pagetools/PopupSuppression.h"

namespace kavo::pagetools {
namespace {

// Test double for the host. A test sets the plain fields as the answers it wants, and the calls it
// receives are counted or appended to the vectors, so both the number and the order of calls can
// be checked afterwards.
class RecordingHost final : public PopupHost {
  public:
    std::string location = "http://127.0.0.1/page";
    // Three answers are possible: true or false from the checker, and nullopt when it cannot be
    // reached. The default false lets the decision go on to the later rules.
    std::optional<bool> allowed = false;
    bool addSucceeds = true;
    int scripts = 0;
    std::set<std::string> temporary;
    // Far enough from zero that the cases can subtract from it: 100000 - 199 is 99801, a stamp
    // that has neither wrapped nor become 0.
    std::uint32_t now = 100000;
    int refreshes = 0, reloads = 0, locationReads = 0;
    std::vector<std::string> added;
    std::vector<PopupIndicator> indicator;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<bool> saved;

    std::string LocationUrl() override {
        ++locationReads;
        return location;
    }
    void RefreshBrowser() override { ++refreshes; }
    std::optional<bool> IsAllowUrl(const std::string&) override { return allowed; }
    bool AddAllowUrl(const std::string& url) override {
        // Recorded before the outcome is returned, so a refused URL counts in this vector too.
        added.push_back(url);
        return addSucceeds;
    }
    void ReloadAllowList() override { ++reloads; }
    int RunningScripts() override { return scripts; }
    // An exact string lookup, so URLs that differ in case are different entries.
    bool IsTemporaryAllowUrl(const std::string& url) override { return temporary.count(url) != 0; }
    void AddTemporaryAllowUrl(const std::string& url) override { temporary.insert(url); }
    void SetIndicator(PopupIndicator i) override { indicator.push_back(i); }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        messages.emplace_back(text, caption);
    }
    void SaveSuppression(bool on) override { saved.push_back(on); }
    std::uint32_t TickCount() override { return now; }
};

// The order of the members matters: popups takes the host, the page and the module count, so it is
// built after them and destroyed before them. Its callback captures this, so a Fixture has to stay
// where it was built.
struct Fixture {
    com::ModuleCount module;
    RecordingHost host;
    tovel::PageState page;
    PopupSuppression popups{
        host, page, true,
        [this]() -> DocEventSink::ClickFlag { return [this](bool on) { page.userClick = on; }; },
        module};
};

TEST(PopupSuppressionTest, TheFirstRuleThatAppliesDecides) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        NewWindowRule rule;
        bool cancelled;
    };
    // Each row starts from a fixture in which nothing allows the window and changes just what its
    // own rule looks at. The last row changes nothing and shows that the default outcome is
    // suppression.
    const Case cases[] = {
        {"suppression off", [](Fixture& f) { f.popups.SetOn(false); },
         NewWindowRule::SuppressionOff, false},
        {"user click", [](Fixture& f) { f.page.userClick = true; }, NewWindowRule::UserAction,
         false},
        {"script navigation", [](Fixture& f) { f.page.scriptNavigation = true; },
         NewWindowRule::UserAction, false},
        {"a script runs", [](Fixture& f) { f.host.scripts = 1; }, NewWindowRule::ScriptRunning,
         false},
        {"switched off 199 ms ago", [](Fixture& f) { f.page.temporaryOffStamp = f.host.now - 199; },
         NewWindowRule::TemporaryOff, false},
        {"switched off across the tick count's wrap",
         [](Fixture& f) {
             // The age is an unsigned difference: 50 - 0xFFFFFFF0 wraps to 66 ms, which is below
             // the 200 ms limit. A signed or ordered comparison of the two stamps would get this
             // wrong.
             f.host.now = 50;
             f.page.temporaryOffStamp = 0xFFFFFFF0u;
         },
         NewWindowRule::TemporaryOff, false},
        {"switched off 200 ms ago", [](Fixture& f) { f.page.temporaryOffStamp = f.host.now - 200; },
         NewWindowRule::Suppressed, true},
        {"no location", [](Fixture& f) { f.host.location.clear(); }, NewWindowRule::NoLocation,
         false},
        {"on the checker's allow list", [](Fixture& f) { f.host.allowed = true; },
         NewWindowRule::AllowList, false},
        {"checker unreachable", [](Fixture& f) { f.host.allowed = std::nullopt; },
         NewWindowRule::Suppressed, true},
        {"on the temporary list",
         [](Fixture& f) {
             // The location and the list entry must be the same string, since the recorder
             // compares them exactly.
             f.host.location = "http://127.0.0.1/temporary";
             f.host.temporary.insert("http://127.0.0.1/temporary");
         },
         NewWindowRule::TemporaryAllow, false},
        {"the temporary list compares case",
         [](Fixture& f) { f.host.location = "http://127.0.0.1/TEMPORARY"; },
         NewWindowRule::Suppressed, true},
        {"nothing allows it", [](Fixture&) {}, NewWindowRule::Suppressed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so flags, stamps and recorded calls cannot carry over from
        // the row before.
        Fixture f;
        c.arrange(f);
        EXPECT_EQ(f.popups.OnNewWindow(), c.cancelled);
        EXPECT_EQ(f.popups.LastRule(), c.rule);
        // Every decision leaves the flags clear; a switch-off lets one window through only.
        EXPECT_FALSE(f.page.userClick);
        EXPECT_FALSE(f.page.scriptNavigation);
        // Each suppressed window signals the indicator once and an allowed one leaves it alone.
        // The row that calls SetOn(false) also expects no entry, so SetOn itself does not signal,
        // unlike the menu command tested further down.
        EXPECT_EQ(f.host.indicator.size(), c.cancelled ? 1u : 0u);
        if (c.rule == NewWindowRule::TemporaryOff) {
            EXPECT_EQ(f.page.temporaryOffStamp, 0u);
            // The tick count has not moved, so the old stamp would still be fresh. The second
            // request is suppressed because the first one set the stamp back to 0.
            EXPECT_TRUE(f.popups.OnNewWindow());
        }
    }
}

// All requests go to one object, so this would catch a limit or a state that builds up from one
// decision to the next.
TEST(PopupSuppressionTest, HundredsOfRequestsAreAllSuppressedAndCounted) {
    Fixture f;
    int cancelled = 0;
    for (int i = 0; i < 500; ++i) {
        cancelled += f.popups.OnNewWindow() ? 1 : 0;
    }
    EXPECT_EQ(cancelled, 500);
    EXPECT_EQ(std::count(f.host.indicator.begin(), f.host.indicator.end(), PopupIndicator::AddOne),
              500);
}

TEST(PopupSuppressionTest, AllowCommandsRefreshAddAndTell) {
    Fixture f;
    f.host.location = "http://127.0.0.1/allow-me";
    ASSERT_TRUE(f.popups.HandleCommand(kCommandTemporaryAllow));
    EXPECT_EQ(f.host.refreshes, 1);
    EXPECT_EQ(f.host.temporary.count("http://127.0.0.1/allow-me"), 1u);
    ASSERT_EQ(f.host.messages.size(), 1u);
    // The message is the URL followed directly by the fixed text, whose own leading line break
    // separates the two. The text is converted because the host takes ANSI strings.
    EXPECT_EQ(
        f.host.messages[0].first,
        "http://127.0.0.1/allow-me" +
            text::WideToAnsi(
                u"\nを一時許可URLとして登録しました。IEのプロセスが消えるまで効果は持続します。"));
    EXPECT_EQ(f.host.messages[0].second, text::WideToAnsi(u"一時許可URLを追加しました"));

    ASSERT_TRUE(f.popups.HandleCommand(kCommandPermanentAllow));
    EXPECT_EQ(f.host.added, (std::vector<std::string>{"http://127.0.0.1/allow-me"}));
    EXPECT_EQ(f.host.refreshes, 2);
    ASSERT_EQ(f.host.messages.size(), 2u);
    EXPECT_EQ(f.host.messages[1].second, text::WideToAnsi(u"許可URLを追加しました"));

    // A failing AddAllowUrl: no refresh, no message. No page: nothing at all.
    f.host.addSucceeds = false;
    // The command still counts as handled when adding fails; the result tells whether the id was
    // recognised, not whether it succeeded.
    ASSERT_TRUE(f.popups.HandleCommand(kCommandPermanentAllow));
    f.host.location.clear();
    ASSERT_TRUE(f.popups.HandleCommand(kCommandTemporaryAllow));
    ASSERT_TRUE(f.popups.HandleCommand(kCommandPermanentAllow));
    EXPECT_EQ(f.host.refreshes, 2);
    EXPECT_EQ(f.host.messages.size(), 2u);
    // Two entries: the successful URL and the one that was refused. The commands given without a
    // location added none.
    EXPECT_EQ(f.host.added.size(), 2u);
    // An id that is not one of these commands is reported as not handled.
    EXPECT_FALSE(f.popups.HandleCommand(32777));
}

TEST(PopupSuppressionTest, SwitchingSuppressionSavesItAndMarksTheMenu) {
    Fixture f;
    QMenu menu;
    // The texts are arbitrary; the command id stored as the action's data is what ties an action
    // to its command.
    menu.addAction(QStringLiteral("temporary"))->setData(kCommandTemporaryAllow);
    menu.addAction(QStringLiteral("permanent"))->setData(kCommandPermanentAllow);
    // A separator carries no command id, so PrepareMenu also has to cope with an action without
    // data.
    menu.addSeparator();
    QAction* use = menu.addAction(QStringLiteral("use"));
    use->setData(kCommandPopupSuppression);
    f.popups.PrepareMenu(menu);
    EXPECT_TRUE(use->isChecked());
    EXPECT_TRUE(menu.actions()[0]->isEnabled());

    // The same command switches both ways: here from on to off, and below back to on.
    ASSERT_TRUE(f.popups.HandleCommand(kCommandPopupSuppression));
    EXPECT_FALSE(f.popups.On());
    EXPECT_EQ(f.host.indicator.back(), PopupIndicator::Off);
    f.popups.PrepareMenu(menu);
    EXPECT_FALSE(use->isChecked());
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    // With suppression off, the temporary command is disabled while the permanent one stays
    // available.
    EXPECT_TRUE(menu.actions()[1]->isEnabled());
    // Off: nothing is suppressed and nothing is counted.
    EXPECT_FALSE(f.popups.OnNewWindow());

    ASSERT_TRUE(f.popups.HandleCommand(kCommandPopupSuppression));
    EXPECT_TRUE(f.popups.On());
    // One reload over both switches, so the allow list is not reloaded on every change.
    EXPECT_EQ(f.host.reloads, 1);
    EXPECT_EQ(f.host.indicator.back(), PopupIndicator::Reset);
    // Each switch is saved at once, with the new state and in the order of the commands.
    EXPECT_EQ(f.host.saved, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace kavo::pagetools
