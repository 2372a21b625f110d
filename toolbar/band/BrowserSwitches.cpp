/*
 * Implements the menu commands that switch scripts, ActiveX, Java, cookies, preferred language and
 * the window list bar. Opening the main menu takes a snapshot of the current settings, which sets
 * the check marks and is what the zone and bar commands invert. Zone settings are stored as
 * Internet-zone policies, except that browser versions above 5 keep cookies in privacy templates.
 * Failed writes are noted and do not stop the rest of a command. Zone commands may reload the page
 * afterwards; language and bar commands do not.
 */
#include "toolbar/band/BrowserSwitches.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <cstdint>

#include "platform/browser/BrowserSettings.h"
#include "platform/browser/Window.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarSettings.h"

namespace kavo::tovel {
namespace {

using namespace browser;

// The value written to turn Java on. Reading is looser: every policy other than kJavaProhibited
// counts as on.
constexpr std::uint32_t kJavaHighSafety = 0x10000;
constexpr std::uint32_t kJavaProhibited = 0;
// The longest preferred-language value read, in bytes.
constexpr std::size_t kLanguageBytes = 30;

// What the Internet zone's medium template gives an action that has no stored policy.
std::uint32_t DefaultPolicy(std::uint32_t action) {
    // With nothing stored, every switch that goes through Policy therefore reads as on.
    return action == URLACTION_JAVA_PERMISSIONS ? kJavaHighSafety : URLPOLICY_ALLOW;
}

// The fallback applies only when GetZonePolicy yields no value; a stored 0 is kept.
std::uint32_t Policy(std::uint32_t action) {
    return GetZonePolicy(kInternetZone, action).value_or(DefaultPolicy(action));
}

// The level is set to custom only after the policy itself was written, so a failed write leaves
// the zone's level as it was.
void SetPolicy(std::uint32_t action, std::uint32_t policy) {
    if (!SetZonePolicy(kInternetZone, action, policy)) {
        NoteFailure("cannot change a policy of the Internet zone");
    } else if (!SetZoneCurrentLevel(kInternetZone, 0)) {
        NoteFailure("cannot set the Internet zone's level to custom");
    }
}

// Only the no-cookies template counts as off. A missing template is taken as medium and so reads
// as on.
bool CookiesOn(PrivacyType type) {
    return GetPrivacyTemplate(kInternetZone, type).value_or(PRIVACY_TEMPLATE_MEDIUM) !=
           PRIVACY_TEMPLATE_NO_COOKIES;
}

// On always means the medium template, so switching cookies off and on again does not bring back a
// different template that was set before.
void SetCookies(PrivacyType type, bool on) {
    if (!SetPrivacyTemplate(kInternetZone, type,
                            on ? PRIVACY_TEMPLATE_MEDIUM : PRIVACY_TEMPLATE_NO_COOKIES)) {
        NoteFailure("cannot change the cookie setting of the Internet zone");
    }
}

void SwitchLanguage(bool japanese) {
    if (!SetPreferredLanguage(japanese)) {
        NoteFailure("cannot write the browser's preferred language");
    }
}

// True when at least one of the five is on; it gives no number. With a mixture of states both this
// and AnyOff are true.
bool CountOn(const ZoneStates& s) {
    return s.scripts || s.activeX || s.java || s.firstPartyCookies || s.thirdPartyCookies;
}

bool AnyOff(const ZoneStates& s) {
    return !s.scripts || !s.activeX || !s.java || !s.firstPartyCookies || !s.thirdPartyCookies;
}

// A command absent from this menu is skipped. The action has to be checkable before it can show a
// mark.
void Check(QMenu& menu, std::uint32_t command, bool on) {
    if (QAction* action = FindCommand(menu, command)) {
        action->setCheckable(true);
        action->setChecked(on);
    }
}

// Keeps the snapshot shared by the menu preparer and the commands. The commands capture this
// object, so it must live as long as the menu can call them; the two language commands capture
// nothing because they touch only the registry.
class BrowserSwitches final : public ToolBarUnit {
  public:
    explicit BrowserSwitches(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        ToolBarMenu& menu = toolbar.Menu();
        menu.AddPreparer(kMainMenu, [this](QMenu& main) { Prepare(main); });
        menu.AddCommand(command::kScripts, [this] { Switch(&ZoneStates::scripts); });
        menu.AddCommand(command::kActiveX, [this] { Switch(&ZoneStates::activeX); });
        menu.AddCommand(command::kJava, [this] { Switch(&ZoneStates::java); });
        menu.AddCommand(command::kCookies, [this] { Switch(&ZoneStates::firstPartyCookies); });
        menu.AddCommand(command::kSessionCookies,
                        [this] { Switch(&ZoneStates::thirdPartyCookies); });
        menu.AddCommand(command::kAllOn, [this] { All(true); });
        menu.AddCommand(command::kAllOff, [this] { All(false); });
        menu.AddCommand(command::kJapanese, [] { SwitchLanguage(true); });
        menu.AddCommand(command::kEnglish, [] { SwitchLanguage(false); });
        menu.AddCommand(command::kWindowListBar, [this] { ToggleWindowListBar(); });
    }

  private:
    // The states the commands switch from: those read when the menu opened.
    void Read() {
        // The version has to be known first, since it decides where ReadZoneStates looks for the
        // cookie settings.
        version_ = BrowserMajorVersion();
        states_ = ReadZoneStates(version_);
        barShown_ = WindowListBarShown();
        read_ = true;
    }

    // Reads afresh at each opening, so changes made outside the toolbar show up and the next
    // command starts from them.
    void Prepare(QMenu& main) {
        Read();
        Check(main, command::kScripts, states_.scripts);
        Check(main, command::kActiveX, states_.activeX);
        Check(main, command::kJava, states_.java);
        Check(main, command::kCookies, states_.firstPartyCookies);
        Check(main, command::kSessionCookies, states_.thirdPartyCookies);
        // Above version 5 the two cookie entries stand for first-party and third-party cookies, so
        // they are renamed. The third-party entry is greyed while first-party cookies are off.
        if (version_ > 5) {
            if (QAction* cookie = FindCommand(main, command::kCookies)) {
                cookie->setText(QStringLiteral("FirstPartyCookie"));
            }
            if (QAction* session = FindCommand(main, command::kSessionCookies)) {
                session->setText(QStringLiteral("ThirdPartyCookie"));
                session->setEnabled(states_.firstPartyCookies);
            }
        }
        // The two language entries always show opposite marks, so any value that does not begin
        // with Japanese is shown as English.
        const bool japanese = JapaneseFirst();
        Check(main, command::kJapanese, japanese);
        Check(main, command::kEnglish, !japanese);
        Check(main, command::kWindowListBar, barShown_);
    }

    // The member pointer selects the one state to invert; the other four are copied from the
    // snapshot, so Write leaves their settings out.
    void Switch(bool ZoneStates::*which) {
        // A command can run before the menu was ever prepared. Without this read it would invert
        // default values and treat the browser as version 0.
        if (!read_) {
            Read();
        }
        ZoneStates wanted = states_;
        wanted.*which = !(states_.*which);
        Write(wanted);
        toolbar_.ReloadIfWanted();
    }

    // Writes only what differs from the snapshot: turning scripts off, for example, stores one
    // disallow policy and leaves ActiveX, Java and cookies untouched.
    void Write(const ZoneStates& wanted) {
        const bool v6 = version_ > 5;
        if (wanted.scripts != states_.scripts) {
            SetPolicy(URLACTION_SCRIPT_RUN, wanted.scripts ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
        }
        if (wanted.activeX != states_.activeX) {
            SetPolicy(URLACTION_ACTIVEX_RUN, wanted.activeX ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
        }
        if (wanted.java != states_.java) {
            SetPolicy(URLACTION_JAVA_PERMISSIONS, wanted.java ? kJavaHighSafety : kJavaProhibited);
        }
        // Up to version 5 this field carries the session-cookie policy, not a third-party setting.
        if (wanted.thirdPartyCookies != states_.thirdPartyCookies) {
            if (v6) {
                SetCookies(PrivacyType::ThirdParty, wanted.thirdPartyCookies);
                // The first-party template is set again as it was.
                SetCookies(PrivacyType::FirstParty, states_.firstPartyCookies);
            } else {
                SetPolicy(URLACTION_COOKIES_SESSION,
                          wanted.thirdPartyCookies ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
            }
        }
        if (wanted.firstPartyCookies != states_.firstPartyCookies) {
            if (v6) {
                SetCookies(PrivacyType::FirstParty, wanted.firstPartyCookies);
            } else {
                SetPolicy(URLACTION_COOKIES,
                          wanted.firstPartyCookies ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
            }
        }
    }

    // Writes all five states without comparing them and switches the Referer setting along with
    // them. The setting in memory changes even if its file cannot be written.
    void All(bool on) {
        if (!read_) {
            Read();
        }
        // Decides only about the reload. If all five are already on, "all on" still writes them
        // but does not reload, and a change of the Referer setting alone does not cause a reload
        // either.
        const bool changes = on ? AnyOff(states_) : CountOn(states_);
        WriteZoneStates(ZoneStates{on, on, on, on, on}, version_);
        toolbar_.Settings().referer = on;
        if (!WriteReferer(toolbar_.SettingsFile(), on)) {
            NoteFailure("cannot write the Referer setting");
        }
        if (changes) {
            toolbar_.ReloadIfWanted();
        }
    }

    // Null when there is no browser or it gives no window handle; the bar then counts as not
    // shown.
    QWidget* Frame() const {
        std::int32_t handle = 0;
        browser::IWebBrowser2* browser = toolbar_.Browser();
        return browser != nullptr && browser->get_HWND(&handle) == com::S_OK
                   ? browser::WidgetOf(handle)
                   : nullptr;
    }

    bool WindowListBarShown() const {
        QWidget* frame = Frame();
        if (frame == nullptr) {
            return false;
        }
        const QString list = QString::fromLatin1(kWindowListClass);
        const QString bar = QString::fromLatin1(kWindowListBarWindowClass);
        // Searches all levels below the frame, not only direct children.
        const QList<QWidget*> all = frame->findChildren<QWidget*>();
        for (const QWidget* w : all) {
            const QString cls = browser::WindowClass(w);
            // Either window class is enough, but it must be visible: a bar that was created and
            // then hidden counts as not shown.
            if ((cls == list || cls == bar) && w->isVisible()) {
                return true;
            }
        }
        return false;
    }

    // Asks for the opposite of the snapshot, not of the bar's state at this moment. barShown_ is
    // left as it is and is refreshed at the next menu opening.
    void ToggleWindowListBar() {
        if (!read_) {
            Read();
        }
        if (browser::IWebBrowser2* browser = toolbar_.Browser()) {
            NoteIfFailed(
                browser->ShowBrowserBar(com::Variant(text::AnsiToWide(kWindowListBarClsid)),
                                        com::Variant(!barShown_), com::Variant()),
                "the browser did not switch the window list bar");
        }
    }

    CKavoToolBar& toolbar_;
    // Stays 0 until the first Read, which would select the old cookie policies; read_ guards the
    // commands against that.
    int version_ = 0;
    ZoneStates states_;
    bool barShown_ = false;
    bool read_ = false;
};

}  // namespace

// Version 5 takes both cookie states from zone policies, version 6 takes them from privacy
// templates. WriteZoneStates splits at the same point, and the two must stay in step or a written
// state would not be read back.
ZoneStates ReadZoneStates(int majorVersion) {
    ZoneStates s;
    s.scripts = Policy(URLACTION_SCRIPT_RUN) == URLPOLICY_ALLOW;
    s.activeX = Policy(URLACTION_ACTIVEX_RUN) == URLPOLICY_ALLOW;
    // Java has several permission levels, so it is tested against prohibited instead of for one
    // allowed value.
    s.java = Policy(URLACTION_JAVA_PERMISSIONS) != kJavaProhibited;
    if (majorVersion > 5) {
        s.firstPartyCookies = CookiesOn(PrivacyType::FirstParty);
        s.thirdPartyCookies = CookiesOn(PrivacyType::ThirdParty);
    } else {
        s.firstPartyCookies = Policy(URLACTION_COOKIES) == URLPOLICY_ALLOW;
        s.thirdPartyCookies = Policy(URLACTION_COOKIES_SESSION) == URLPOLICY_ALLOW;
    }
    return s;
}

// Stores every state unconditionally, unlike the unit's Write. A failure in one setting is noted
// and the following ones are still written.
void WriteZoneStates(const ZoneStates& s, int majorVersion) {
    SetPolicy(URLACTION_SCRIPT_RUN, s.scripts ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
    SetPolicy(URLACTION_ACTIVEX_RUN, s.activeX ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
    SetPolicy(URLACTION_JAVA_PERMISSIONS, s.java ? kJavaHighSafety : kJavaProhibited);
    if (majorVersion > 5) {
        SetCookies(PrivacyType::FirstParty, s.firstPartyCookies);
        SetCookies(PrivacyType::ThirdParty, s.thirdPartyCookies);
    } else {
        SetPolicy(URLACTION_COOKIES, s.firstPartyCookies ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
        SetPolicy(URLACTION_COOKIES_SESSION,
                  s.thirdPartyCookies ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
    }
}

// Looks only at the first two letters of the stored list: "ja-JP" and "JA" give true, "en-US,ja"
// gives false.
bool JapaneseFirst() {
    const std::optional<std::string> value =
        registry::Key::Open(registry::Hive::CurrentUser, kInternationalKey)
            .GetString("AcceptLanguage", kLanguageBytes);
    // No stored value counts as Japanese, whereas an empty one fails the length test below and
    // counts as English.
    if (!value) {
        return true;
    }
    // The length test comes first so that neither index runs past the end. Setting bit 0x20 turns
    // a capital into its small letter: 'J' (0x4A) becomes 'j' (0x6A).
    return value->size() >= 2 && (((*value)[0] | 0x20) == 'j') && (((*value)[1] | 0x20) == 'a');
}

// Creates the key when it does not exist yet, where reading merely opens it. False tells the
// caller that the value was not stored.
bool SetPreferredLanguage(bool japanese) {
    return registry::Key::Create(registry::Hive::CurrentUser, kInternationalKey)
        .SetString("AcceptLanguage", japanese ? kJapaneseFirst : kEnglishFirst);
}

// The returned unit refers to the toolbar, so it must be destroyed no later than the toolbar.
std::unique_ptr<ToolBarUnit> MakeBrowserSwitches(CKavoToolBar& toolbar) {
    return std::make_unique<BrowserSwitches>(toolbar);
}

}  // namespace kavo::tovel
