// A band library for the browser tests: a toolbar band, a horizontal explorer bar and a URL
// search hook that record what the browser does with them.
#include "harness/browser/TestBand.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include "harness/browser/EventSink.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/band/BandInterfaces.h"
#include "platform/browser/band/ComponentCategories.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"

namespace {

using namespace kavo;
using browser::BOOL;
using com::ComPtr;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

// Counts what keeps this library loaded: each band and hook holds a lock on it, and the class
// factories are given it too. DllCanUnloadNow answers from it.
com::ModuleCount g_module;

// The log is a property of the application object, so code outside this library can read it by
// name. The property hands out a copy, hence the read, append and write back.
void Log(const QString& line) {
    QStringList log = qApp->property(test::kTestBandLog).toStringList();
    log << line;
    qApp->setProperty(test::kTestBandLog, log);
}

// One class serves as toolbar band, explorer bar and refusing band; the constructor flags decide
// which, and who_ prefixes the log lines so that a test can tell them apart. SetSite does the main
// work: it makes the edit that is the band's window, keeps the site for focus notices and
// subscribes to the browser's events. Disconnect undoes the subscription.
class TestBand final : public com::ComObject<browser::IDeskBand, com::IObjectWithSite,
                                             browser::IInputObject, browser::IContextMenu> {
  public:
    // The refusal flag wins over the bar flag: (true, true) logs as "refuser".
    TestBand(bool bar, bool refuses)
        : who_(refuses ? QStringLiteral("refuser")
               : bar   ? QStringLiteral("bar")
                       : QStringLiteral("band")),
          refuses_(refuses) {}

    HRESULT SetSite(com::IUnknown* site) override {
        // Runs for a null site and a new one alike, so that a band moved to another site does not
        // stay subscribed to the earlier browser.
        Disconnect();
        site_ = nullptr;
        if (site == nullptr) {
            Log(who_ + QStringLiteral(": SetSite null"));
            return S_OK;
        }
        // Comes before the edit is made, so a refusing band never has a window of its own.
        if (refuses_) {
            Log(who_ + QStringLiteral(": SetSite refused"));
            return com::E_FAIL;
        }
        ComPtr<browser::IOleWindow> window;
        browser::WindowHandle parent = 0;
        // Each test needs the result of the one before it, and the first failure ends the chain. A
        // site whose window handle has no widget behind it is turned down here, before anything is
        // created.
        if (site->QueryInterface(browser::IOleWindow::iid, window.ReleaseAndGetVoidAddress()) !=
                S_OK ||
            window->GetWindow(&parent) != S_OK || browser::WidgetOf(parent) == nullptr) {
            return com::E_FAIL;
        }
        QWidget* parentWidget = browser::WidgetOf(parent);
        Log(who_ + QStringLiteral(": SetSite window=") + browser::WindowClass(parentWidget));
        // The edit outlives SetSite(nullptr) and is used again for a later site, so the focus
        // connection below is also made once per edit.
        if (edit_ == nullptr) {
            edit_ = new QLineEdit(parentWidget);
            browser::SetWindowClass(edit_, QString::fromLatin1(test::kTestBandWindowClass));
            edit_->setPlaceholderText(who_ == QLatin1String("bar")
                                          ? QStringLiteral("Test explorer bar")
                                          : QStringLiteral("Test band"));
            edit_->setText(edit_->placeholderText());
            // Right clicks go up to the bar's site, which shows this band's commands.
            edit_->setContextMenuPolicy(Qt::NoContextMenu);
            edit_->hide();
            // The edit is the context object of the connection: when it is deleted, Qt drops the
            // connection, and the captured `this` is not used after the destructor has deleted the
            // edit.
            QObject::connect(
                qApp, &QApplication::focusChanged, edit_.data(),
                [this](QWidget* from, QWidget* to) {
                    // True when focus enters or leaves the edit, false when it moves between two
                    // other widgets. Going from the edit to another widget gives false != true,
                    // and the site is told 0.
                    if ((to == edit_) != (from == edit_) && site_) {
                        IgnoreFailure(site_->OnFocusChangeIS(static_cast<browser::IDeskBand*>(this),
                                                             to == edit_ ? 1 : 0),
                                      "a notice; the site keeps its own focus");
                    }
                });
        }
        if (site->QueryInterface(browser::IInputObjectSite::iid,
                                 site_.ReleaseAndGetVoidAddress()) != S_OK) {
            return com::E_FAIL;
        }
        Log(who_ + QStringLiteral(": site input"));
        ComPtr<com::IServiceProvider> services;
        // The browser is optional: a site that offers none still gets S_OK, and the band then runs
        // without browser events.
        if (site->QueryInterface(com::IServiceProvider::iid, services.ReleaseAndGetVoidAddress()) ==
                S_OK &&
            services->QueryService(browser::IWebBrowserApp::iid, browser::IWebBrowser2::iid,
                                   browser_.ReleaseAndGetVoidAddress()) == S_OK) {
            std::int32_t hwnd = 0;
            // The handle is fetched for the log; without one the band still connects to the
            // events.
            if (browser_->get_HWND(&hwnd) == S_OK) {
                Log(who_ + QStringLiteral(": browser hwnd=") +
                    browser::WindowClass(browser::WidgetOf(hwnd)));
            } else {
                Log(who_ + QStringLiteral(": browser without a window"));
            }
            Connect();
        }
        return S_OK;
    }
    HRESULT GetSite(const com::GUID& iid, void** out) override {
        *out = nullptr;
        return site_ ? site_->QueryInterface(iid, out) : com::E_FAIL;
    }

    HRESULT GetWindow(browser::WindowHandle* window) override {
        *window = browser::HandleOf(edit_.data());
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT ShowDW(BOOL show) override {
        Log(who_ + QStringLiteral(": ShowDW %1").arg(show != 0 ? 1 : 0));
        if (edit_ != nullptr) {
            edit_->setVisible(show != 0);
        }
        return S_OK;
    }
    HRESULT CloseDW(std::uint32_t) override {
        Log(who_ + QStringLiteral(": CloseDW"));
        if (edit_ != nullptr) {
            edit_->hide();
        }
        return S_OK;
    }
    HRESULT ResizeBorderDW(const browser::RECT*, com::IUnknown*, BOOL) override {
        return com::E_NOTIMPL;
    }
    // Gives the same answer for every id and fills the sizes whatever the mask asks for. Clearing
    // DBIM_BKCOLOR tells the caller that no background colour was supplied.
    HRESULT GetBandInfo(std::uint32_t id, std::uint32_t, browser::DESKBANDINFO* info) override {
        Log(who_ + QStringLiteral(": GetBandInfo %1").arg(id));
        info->minSize = {200, 26};
        info->maxSize = {0, -1};
        info->actual = {400, 26};
        info->modeFlags = browser::DBIMF_VARIABLEHEIGHT;
        info->mask &= ~browser::DBIM_BKCOLOR;
        return S_OK;
    }

    HRESULT UIActivateIO(BOOL activate, browser::MSG*) override {
        // Deactivation is accepted but leaves the focus where it is.
        if (activate != 0 && edit_ != nullptr) {
            edit_->setFocus();
        }
        return S_OK;
    }
    HRESULT HasFocusIO() override { return edit_ != nullptr && edit_->hasFocus() ? S_OK : S_FALSE; }
    // Takes Q itself (the edit never sees it); every other key passes on.
    HRESULT TranslateAcceleratorIO(browser::MSG* msg) override {
        // Every message other than WM_KEYDOWN is logged as "up".
        const bool down = msg->message == browser::WM_KEYDOWN;
        Log(who_ + QStringLiteral(": key %1 %2")
                       .arg(down ? QStringLiteral("down") : QStringLiteral("up"))
                       .arg(msg->wParam));
        return msg->wParam == 'Q' ? S_OK : S_FALSE;
    }

    // Two commands, the first greyed, and a separator.
    HRESULT QueryContextMenu(browser::MenuHandle menu, std::uint32_t index, std::uint32_t first,
                             std::uint32_t, std::uint32_t) override {
        browser::InsertMenuCommand(menu, index, first, QStringLiteral("Close"), false);
        browser::InsertMenuCommand(menu, index + 1, first + 1, QStringLiteral("Close all"));
        browser::InsertMenuSeparator(menu, index + 2);
        // By the shell's convention the result is the number of command ids used, counted from
        // `first`. The separator takes none, so the caller's next free id is first + 2.
        return 2;
    }
    HRESULT InvokeCommand(const browser::CMINVOKECOMMANDINFO* info) override {
        // A verb is an offset from the first id, 0 for "Close" and 1 for "Close all". In the
        // shell's convention larger values are pointers to a verb's name, which this band does not
        // take.
        if (info->verb >= 0x10000) {
            return com::E_INVALIDARG;
        }
        Log(who_ + QStringLiteral(": command %1 from %2")
                       .arg(info->verb)
                       .arg(browser::WindowClass(browser::WidgetOf(info->hwnd))));
        return S_OK;
    }
    HRESULT GetCommandString(std::uintptr_t, std::uint32_t, std::uint32_t*, char*,
                             std::uint32_t) override {
        return com::E_NOTIMPL;
    }

  private:
    // Private, because the reference count ends the object's life. The subscription goes first,
    // then the edit; if the parent widget has already deleted the edit, the QPointer is null and
    // the delete does nothing.
    ~TestBand() override {
        Disconnect();
        Log(who_ + QStringLiteral(": destroyed"));
        delete edit_.data();
    }

    // Needs browser_ to be set. A browser without connection points for these events leaves point_
    // unsubscribed and cookie_ at 0, with no error to the caller.
    void Connect() {
        ComPtr<com::IConnectionPointContainer> container;
        if (browser_->QueryInterface(com::IConnectionPointContainer::iid,
                                     container.ReleaseAndGetVoidAddress()) != S_OK ||
            container->FindConnectionPoint(browser::DWebBrowserEvents2::iid,
                                           point_.GetAddressOf()) != S_OK) {
            return;
        }
        // The sink captures a copy of the name instead of the band, so it neither keeps the band
        // alive nor points at a dead one if the browser holds it longer.
        const QString who = who_;
        auto sink = com::MakeComObject<test::EventSink>(
            browser::DWebBrowserEvents2::iid,
            [who](com::DISPID id, const std::vector<com::Variant*>& args) {
                if (id == browser::DWebBrowserEvents2::kDocumentComplete && args.size() == 2) {
                    // The address is the second argument and may arrive by reference, so it is
                    // dereferenced before the string is read.
                    const com::Variant url = args[1]->Deref();
                    Log(who + QStringLiteral(": DocumentComplete ") +
                        QString::fromStdU16String(url.BstrValue().Value()));
                } else if (id == browser::DWebBrowserEvents2::kOnQuit) {
                    Log(who + QStringLiteral(": OnQuit"));
                }
            });
        if (point_->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie_) != S_OK) {
            // Zero stands for "not subscribed"; Disconnect then skips Unadvise.
            cookie_ = 0;
            Log(who_ + QStringLiteral(": browser events not connected"));
        }
    }
    // May be called repeatedly, since the cookie is cleared each time. Unadvise has to come before
    // point_ is released, as it is called through it.
    void Disconnect() {
        if (point_ && cookie_ != 0) {
            IgnoreFailure(point_->Unadvise(cookie_), "on the way out; the browser may be gone");
        }
        cookie_ = 0;
        point_ = nullptr;
        browser_ = nullptr;
    }

    com::ModuleLock lock_{g_module};
    QString who_;
    bool refuses_;
    // The parent widget owns the edit and may delete it before the band goes; the QPointer then
    // turns null, which the other methods test for.
    QPointer<QLineEdit> edit_;
    ComPtr<browser::IInputObjectSite> site_;
    ComPtr<browser::IWebBrowser2> browser_;
    ComPtr<com::IConnectionPoint> point_;
    std::uint32_t cookie_ = 0;
};

// Turns typed text into the prefix that the test sets on the application object, followed by the
// text percent-encoded: "a b" becomes the prefix plus "a%20b". Without the property the prefix is
// empty.
class TestHook final : public com::ComObject<browser::IURLSearchHook> {
  public:
    HRESULT Translate(char16_t* buffer, std::uint32_t size) override {
        const QString text = QString::fromUtf16(buffer);
        Log(QStringLiteral("hook: Translate ") + text);
        // Text such as "pass me" is declined and the buffer left alone, which gives tests a case
        // where this hook offers no address.
        if (text.startsWith(QLatin1String("pass"))) {
            return com::E_FAIL;
        }
        const QString answer = qApp->property(test::kTestHookPrefix).toString() +
                               QString::fromLatin1(QUrl::toPercentEncoding(text));
        // The size counts UTF-16 units and must cover the closing zero: an answer of 9 units needs
        // a size of at least 10. One that does not fit is refused whole, not cut short.
        if (static_cast<std::uint32_t>(answer.size()) >= size) {
            return com::E_FAIL;
        }
        std::copy_n(reinterpret_cast<const char16_t*>(answer.utf16()), answer.size(), buffer);
        buffer[answer.size()] = u'\0';
        return S_OK;
    }

  private:
    ~TestHook() override = default;
    com::ModuleLock lock_{g_module};
};

com::ClassRegistration Entry(const com::GUID& clsid, const char* name, const std::string& path) {
    com::ClassRegistration entry;
    entry.clsid = clsid;
    entry.description = name;
    entry.serverPath = path;
    return entry;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const com::GUID& clsid,
                                                                            const com::GUID& iid,
                                                                            void** out) {
    ComPtr<com::IClassFactory> factory;
    // The three band classes share one factory type; the flags are captured by value, as the
    // factory may outlive this call.
    if (clsid == test::kTestBandClsid || clsid == test::kTestBarClsid ||
        clsid == test::kRefusingBandClsid) {
        const bool bar = clsid == test::kTestBarClsid;
        const bool refuses = clsid == test::kRefusingBandClsid;
        factory = com::MakeComObject<com::ClassFactory>(
            g_module, [bar, refuses]() -> ComPtr<com::IUnknown> {
                ComPtr<TestBand> band = com::MakeComObject<TestBand>(bar, refuses);
                // The band has several interface bases, so the cast names the one through which
                // IUnknown is reached.
                return ComPtr<com::IUnknown>(static_cast<browser::IDeskBand*>(band.Get()));
            });
    } else if (clsid == test::kTestHookClsid) {
        factory = com::MakeComObject<com::ClassFactory>(g_module, []() -> ComPtr<com::IUnknown> {
            ComPtr<TestHook> hook = com::MakeComObject<TestHook>();
            return ComPtr<com::IUnknown>(static_cast<browser::IURLSearchHook*>(hook.Get()));
        });
    }
    if (!factory) {
        *out = nullptr;
        return com::CLASS_E_CLASSNOTAVAILABLE;
    }
    // The local reference ends on return; the one that QueryInterface adds keeps the factory alive
    // for the caller.
    return factory->QueryInterface(iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    using registry::Hive;
    using registry::Key;
    // The address of a function in this library finds the library's own path, not that of the
    // program that loaded it.
    const std::string path =
        com::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer)).value_or(std::string());
    HRESULT hr = com::RegisterClassEntries(Entry(test::kTestBandClsid, "Test band", path));
    // Each registration runs only if those before it succeeded, so hr keeps the first failure. The
    // keys further down are written in either case.
    if (hr == S_OK) {
        hr = com::RegisterClassEntries(Entry(test::kTestBarClsid, "Test &bar", path));
    }
    if (hr == S_OK) {
        hr = com::RegisterClassEntries(Entry(test::kTestHookClsid, "Test hook", path));
    }
    if (hr == S_OK) {
        hr = com::RegisterClassEntries(Entry(test::kRefusingBandClsid, "Refusing band", path));
    }
    if (hr == S_OK) {
        // This category marks the class as a horizontal explorer bar.
        hr = browser::RegisterClassCategory(test::kTestBarClsid, browser::CATID_CommBand);
    }
    // The toolbar list is machine-wide, while the bar's size and the search hooks are kept per
    // user.
    const Key toolbar =
        Key::Create(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar");
    const Key bar =
        Key::Create(Hive::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\" +
                                           com::GuidToString(test::kTestBarClsid));
    const Key hooks =
        Key::Create(Hive::CurrentUser, "Software\\Microsoft\\Internet Explorer\\UrlSearchHooks");
    // Eight bytes with the height in the first and the rest zero, so the height has to fit in one
    // byte.
    const std::vector<std::uint8_t> barSize{test::kTestBarHeight, 0, 0, 0, 0, 0, 0, 0};
    // In the toolbar and hook lists the class id is the value's name and the data stays empty. The
    // first write that fails ends the chain, and its error replaces whatever hr holds.
    if (!toolbar.SetBinary(com::GuidToString(test::kRefusingBandClsid), {}) ||
        !toolbar.SetBinary(com::GuidToString(test::kTestBandClsid), {}) ||
        !bar.SetBinary("BarSize", barSize) ||
        !hooks.SetBinary(com::GuidToString(test::kTestHookClsid), {}) ||
        !hooks.SetBinary(com::GuidToString(browser::CLSID_DefaultSearchHook), {})) {
        return com::SELFREG_E_CLASS;
    }
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return S_OK;
}
