/*
 * Runs the bands of a browser window from registry lookup to release. Attach makes the toolbar
 * bands and the explorer bar menu; the menu's actions and a zero-delay timer lead to
 * ShowBrowserBar, which makes a bar when it is first needed. Toolbar bands and bars both go
 * through Create, which sites and sizes them and puts them in bands_, the list the other methods
 * search. An event filter passes keys, right clicks and resizes to the band concerned. CloseBands
 * runs once, guarded by closed_, after which Create refuses. The last shown bar and the menu
 * chooser are shared by all windows of the process.
 */
#include "platform/browser/band/BandHost.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QTimer>

#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/band/ComponentCategories.h"
#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"

namespace kavo::browser {

using com::ComPtr;
using com::S_OK;
using registry::Hive;
using registry::Key;

namespace {

const char kToolbarKey[] = "Software\\Microsoft\\Internet Explorer\\Toolbar";
// Ends in a backslash because KeptBarHeight appends the class id to it.
const char kExplorerBarsKey[] = "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\";

// The window classes of the windows bands are sited in.
const QString kBandSiteClass = QStringLiteral("ReBarWindow32");
const QString kBarSiteClass = QStringLiteral("BaseBar");

// Used when neither the registry nor the band itself gives an explorer bar a height.
constexpr int kDefaultBarHeight = 120;

// The horizontal explorer bar last shown in a window of this process ("" when the last change
// hid it): new windows show it too, as they did in the old browser.
QString& LastShownBar() {
    static QString clsid;
    return clsid;
}

// A band that fails to show or hide keeps the window it has; the browser carries on without it.
void NoteBandFailure(const GUID& clsid, const char* step, HRESULT hr) {
    // Success codes other than S_OK, such as S_FALSE, pass without a warning.
    if (com::FAILED(hr)) {
        qWarning("browser: band %s failed %s (0x%08x)", com::GuidToString(clsid).c_str(), step,
                 static_cast<unsigned>(hr));
    }
}

// The name is the default value of the class's CLSID key. A class without one is listed by its id,
// so its menu entry still has a text.
RegisteredBand Describe(const GUID& clsid) {
    const Key key = Key::Open(Hive::ClassesRoot, "CLSID\\" + com::GuidToString(clsid));
    QString name = text::AnsiToQString(key.GetString("").value_or(std::string()));
    if (name.isEmpty()) {
        name = QString::fromStdString(com::GuidToString(clsid));
    }
    return {clsid, name};
}

// The height a user last gave an explorer bar ("BarSize": the height, 32-bit little-endian,
// then 4 more bytes); 0 when none is kept.
int KeptBarHeight(const GUID& clsid) {
    const Key key = Key::Open(Hive::CurrentUser, kExplorerBarsKey + com::GuidToString(clsid));
    const std::optional<std::vector<std::uint8_t>> size = key.GetBinary("BarSize");
    // A shorter value cannot hold the height and counts as none kept.
    if (!size || size->size() < 4) {
        return 0;
    }
    // The bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 44 + 256 = 300. The last byte is made
    // unsigned before its shift, since 128 or more shifted by 24 does not fit a signed int.
    const std::uint32_t h = (*size)[0] | ((*size)[1] << 8) | ((*size)[2] << 16) |
                            (static_cast<std::uint32_t>((*size)[3]) << 24);
    // Only 1 to 4095 is taken as a height; anything else counts as none kept, which also keeps the
    // cast to int in range.
    return h > 0 && h < 4096 ? static_cast<int>(h) : 0;
}

// The first command number a band's context menu gets.
constexpr std::uint32_t kFirstBandCommand = 1;
// The range starts above 0 because MenuCommandOf answers 0 when nothing was chosen.
constexpr std::uint32_t kLastBandCommand = 0x7FFF;

BandHost::MenuChooser& Chooser() {
    static BandHost::MenuChooser chooser;
    return chooser;
}

}  // namespace

// Holds for every window of the process. An empty function brings back the normal menu.
void BandHost::SetMenuChooser(MenuChooser chooser) {
    Chooser() = std::move(chooser);
}

bool BandHost::ShowBarMenu(const GUID& clsid, const QPoint& globalPos) {
    Band* band = Find(clsid);
    ComPtr<IContextMenu> commands;
    if (band == nullptr || band->object->QueryInterface(
                               IContextMenu::iid, commands.ReleaseAndGetVoidAddress()) != S_OK) {
        return false;
    }
    QMenu menu(&window_);
    const HRESULT hr =
        commands->QueryContextMenu(&menu, 0, kFirstBandCommand, kLastBandCommand, CMF_NORMAL);
    // A band that adds no items is treated like one without commands, so no empty menu pops up.
    if (com::FAILED(hr) || menu.actions().isEmpty()) {
        return false;
    }
    // Both ways give null when the menu is dismissed without a choice.
    QAction* chosen = Chooser() ? Chooser()(menu, globalPos) : menu.exec(globalPos);
    const std::uint32_t command = MenuCommandOf(chosen);
    // A dismissed menu gives command 0, which falls outside the range, so nothing is invoked; the
    // answer is still true because the menu was shown.
    if (command >= kFirstBandCommand && command <= kLastBandCommand) {
        CMINVOKECOMMANDINFO info;
        info.hwnd = HandleOf(band->siteWindow.data());
        // InvokeCommand wants the offset from the first number handed to QueryContextMenu: with
        // numbering from 1, chosen command 3 becomes verb 2.
        info.verb = command - kFirstBandCommand;
        IgnoreFailure(commands->InvokeCommand(&info), "the band reports its own command's failure");
    }
    return true;
}

BandHost::BandHost(BrowserWindow& window) : QObject(&window), window_(window) {
    // The filter sits on the application because keys are delivered to widgets the bands made
    // themselves, which this class does not know one by one.
    qApp->installEventFilter(this);
    connect(&window, &BrowserWindow::quitting, this, &BandHost::CloseBands);
}

BandHost::~BandHost() {
    // Does nothing when the window's quitting signal has already closed the bands.
    CloseBands();
}

BandHost* BandHost::Attach(BrowserWindow& window) {
    // A second call for the same window gets the existing host, so its bands are not made twice.
    if (BandHost* known = Of(&window)) {
        return known;
    }
    auto* host = new BandHost(window);
    // Filled before the menu is built, since the menu takes its entries from this list.
    host->explorerBars_ = ExplorerBars();
    host->BuildExplorerBarMenu();
    for (const RegisteredBand& band : ToolbarBands()) {
        // A band that cannot be made is left out, and the remaining ones are still tried.
        if (Band* made = host->Create(band.clsid, false)) {
            made->shown = true;
            made->siteWindow->show();
            NoteBandFailure(band.clsid, "to show", made->docking->ShowDW(1));
            // Fits the band to the size its site window has now; later size changes arrive in
            // eventFilter as resize events.
            host->FitBandWindow(*made);
        }
    }
    // Later, once the opener has said whether this is a pop-up window (which has no bars).
    QTimer::singleShot(0, host, [host] {
        // Read when the timer fires, so a bar shown or hidden in the meantime counts. The host is
        // the timer's context object, so the call is dropped if the host is deleted first.
        const std::optional<GUID> bar = com::GuidFromString(LastShownBar().toStdString());
        if (bar && !host->window_.IsPopup() && !host->IsBarShown(*bar)) {
            IgnoreFailure(host->ShowBrowserBar(*bar, true),
                          "a bar that is gone since it was last shown stays closed");
        }
    });
    return host;
}

// The host is a QObject child of its window, so the window itself serves as the lookup table. Only
// direct children are searched, so a host deeper in the object tree is not mistaken for this one.
BandHost* BandHost::Of(BrowserWindow* window) {
    return window == nullptr ? nullptr
                             : window->findChild<BandHost*>(QString(), Qt::FindDirectChildrenOnly);
}

std::vector<RegisteredBand> BandHost::ToolbarBands() {
    std::vector<RegisteredBand> out;
    const Key key = Key::Open(Hive::LocalMachine, kToolbarKey);
    // The class ids are the names of the values, not their data; names that do not parse as a GUID
    // are skipped.
    for (const std::string& name : key.ValueNames()) {
        if (const std::optional<GUID> clsid = com::GuidFromString(name)) {
            out.push_back(Describe(*clsid));
        }
    }
    return out;
}

std::vector<RegisteredBand> BandHost::ExplorerBars() {
    std::vector<RegisteredBand> out;
    for (const GUID& clsid : ClassesOfCategory(CATID_CommBand)) {
        out.push_back(Describe(clsid));
    }
    return out;
}

// The pointer stays good while bands_ grows, because the vector holds the bands through
// unique_ptr. It ends with the band in CloseBands.
BandHost::Band* BandHost::Find(const GUID& clsid) {
    for (const auto& band : bands_) {
        if (band->clsid == clsid) {
            return band.get();
        }
    }
    return nullptr;
}

const BandHost::Band* BandHost::Find(const GUID& clsid) const {
    return const_cast<BandHost*>(this)->Find(clsid);
}

BandHost::Band* BandHost::Create(const GUID& clsid, bool explorerBar) {
    // A band made after CloseBands would never get its CloseDW and SetSite(null).
    if (closed_) {
        return nullptr;
    }
    ComPtr<com::IUnknown> object;
    HRESULT hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                       com::IUnknown::iid, object.ReleaseAndGetVoidAddress());
    ComPtr<com::IObjectWithSite> withSite;
    ComPtr<IDockingWindow> docking;
    // Each query runs only if the step before it gave S_OK, so hr ends up as the first failure.
    // Both interfaces are required: one takes the site, the other shows and closes the band.
    if (hr == S_OK) {
        hr = object->QueryInterface(com::IObjectWithSite::iid, withSite.ReleaseAndGetVoidAddress());
    }
    if (hr == S_OK) {
        hr = object->QueryInterface(IDockingWindow::iid, docking.ReleaseAndGetVoidAddress());
    }
    if (hr != S_OK) {
        qWarning("browser: band %s cannot be made (0x%08x)", com::GuidToString(clsid).c_str(),
                 static_cast<unsigned>(hr));
        return nullptr;
    }
    auto band = std::make_unique<Band>();
    band->clsid = clsid;
    band->explorerBar = explorerBar;
    band->id = nextId_;  // taken only by a band that accepts its site
    band->object = object;
    band->docking = docking;
    IgnoreFailure(object->QueryInterface(IInputObject::iid, band->input.ReleaseAndGetVoidAddress()),
                  "a band without IInputObject is not asked about the focus");

    QWidget* area = explorerBar ? window_.ExplorerBarArea() : window_.BandArea();
    auto* siteWindow = new QWidget(area);
    SetWindowClass(siteWindow, explorerBar ? kBarSiteClass : kBandSiteClass);
    HandleOf(siteWindow);
    // The explicit hide keeps the layout from showing the window when it is added; the callers
    // show it when the band is to appear.
    siteWindow->hide();
    area->layout()->addWidget(siteWindow);
    band->siteWindow = siteWindow;
    // The class id is captured by value, so the callback does not depend on the Band, which is not
    // in bands_ yet.
    band->site = BandSite::Make(&window_, siteWindow, [this, clsid](bool hasFocus) {
        Q_EMIT bandFocusChanged(QString::fromStdString(com::GuidToString(clsid)), hasFocus);
    });
    hr = withSite->SetSite(static_cast<IOleWindow*>(band->site.Get()));
    if (hr != S_OK) {
        qWarning("browser: band %s refused its site (0x%08x)", com::GuidToString(clsid).c_str(),
                 static_cast<unsigned>(hr));
        band->site->Detach();
        band = nullptr;  // the band's own windows go with its last reference
        delete siteWindow;
        return nullptr;
    }
    ++nextId_;
    siteWindow->installEventFilter(this);
    Size(*band);
    // The band joins the list only once it is sited and sized, so until then Find does not return
    // it.
    bands_.push_back(std::move(band));
    return bands_.back().get();
}

// Picks the height in order: for explorer bars the user's kept height, then the band's actual
// height, its minimum height, and for bars the default. An actual height of 0 with a minimum of 22
// gives 22; a kept 200 overrides that for a bar but is not looked up for a toolbar band.
void BandHost::Size(Band& band) {
    DESKBANDINFO info;
    info.mask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE |
                DBIM_MODEFLAGS | DBIM_BKCOLOR;
    ComPtr<IDeskBand> deskBand;
    // The mask goes in with every bit set, and the bits left after the call tell which fields the
    // band filled. When the call fails the mask proves nothing, so the tests below check this flag
    // too.
    const bool known =
        band.object->QueryInterface(IDeskBand::iid, deskBand.ReleaseAndGetVoidAddress()) == S_OK &&
        deskBand->GetBandInfo(band.id, DBIF_VIEWMODE_NORMAL, &info) == S_OK;
    int height = 0;
    if (known && (info.mask & DBIM_ACTUAL) != 0) {
        height = info.actual.y;
    }
    if (height <= 0 && known && (info.mask & DBIM_MINSIZE) != 0) {
        height = info.minSize.y;
    }
    if (band.explorerBar) {
        const int kept = KeptBarHeight(band.clsid);
        height = kept > 0 ? kept : (height > 0 ? height : kDefaultBarHeight);
    }
    // A toolbar band that names no height gets no fixed one and is left to the layout.
    if (height > 0) {
        band.siteWindow->setFixedHeight(height);
    }
    if (known && (info.mask & DBIM_MINSIZE) != 0 && info.minSize.x > 0) {
        band.siteWindow->setMinimumWidth(info.minSize.x);
    }
}

void BandHost::FitBandWindow(const Band& band) {
    WindowHandle handle = 0;
    if (band.docking == nullptr || band.docking->GetWindow(&handle) != S_OK) {
        return;
    }
    QWidget* bandWindow = WidgetOf(handle);
    // Only a direct child of the site window is moved, because rect() is in the site window's own
    // coordinates, starting at 0,0.
    if (bandWindow != nullptr && band.siteWindow != nullptr &&
        bandWindow->parentWidget() == band.siteWindow) {
        bandWindow->setGeometry(band.siteWindow->rect());
    }
}

void BandHost::BuildExplorerBarMenu() {
    QMenu* menu = window_.ExplorerBarMenu();
    if (menu == nullptr) {
        return;
    }
    for (const RegisteredBand& bar : explorerBars_) {
        QAction* action = menu->addAction(bar.name);
        action->setCheckable(true);
        const GUID clsid = bar.clsid;
        // The triggered signal comes from the user's choice and not from setChecked, so the marks
        // ShowBrowserBar sets do not call it again.
        connect(action, &QAction::triggered, this, [this, clsid, action](bool checked) {
            // The action checked itself; a bar that cannot be made must not stay marked shown.
            if (com::FAILED(ShowBrowserBar(clsid, checked))) {
                action->setChecked(IsBarShown(clsid));
            }
        });
        // ShowBrowserBar finds the action to mark by this id, so both must use the same
        // GuidToString form.
        action->setData(QString::fromStdString(com::GuidToString(clsid)));
    }
    menu->setEnabled(!explorerBars_.empty());
}

HRESULT BandHost::ShowBrowserBar(const GUID& clsid, bool show) {
    auto registered = [&] {
        return std::any_of(explorerBars_.begin(), explorerBars_.end(),
                           [&](const RegisteredBand& b) { return b.clsid == clsid; });
    };
    if (!registered()) {
        explorerBars_ = ExplorerBars();  // registered after this window opened
        if (!registered()) {
            return com::E_INVALIDARG;
        }
    }
    Band* band = Find(clsid);
    // Only showing makes a band. Hiding a registered bar that was never made creates nothing and
    // still succeeds.
    if (show && band == nullptr) {
        band = Create(clsid, true);
        if (band == nullptr) {
            return com::E_FAIL;
        }
    }
    if (show) {
        // The nested call hides, and hiding does not enter this loop, so the recursion goes one
        // level deep.
        for (const auto& other : bands_) {
            if (other->explorerBar && other->shown && other.get() != band) {
                IgnoreFailure(ShowBrowserBar(other->clsid, false),
                              "hiding a bar that is shown asks nothing that can fail");
            }
        }
    }
    // Must come after the loop above, since each nested hide clears the remembered bar.
    LastShownBar() = show ? QString::fromStdString(com::GuidToString(clsid)) : QString();
    // A bar already in the wanted state gets no second ShowDW; the area and the menu marks are
    // still brought up to date.
    if (band != nullptr && band->shown != show) {
        band->shown = show;
        if (show) {
            window_.ExplorerBarArea()->show();
            band->siteWindow->show();
            NoteBandFailure(clsid, "to show", band->docking->ShowDW(1));
            FitBandWindow(*band);
        } else {
            NoteBandFailure(clsid, "to hide", band->docking->ShowDW(0));
            band->siteWindow->hide();
        }
    }
    const bool anyShown = std::any_of(bands_.begin(), bands_.end(),
                                      [](const auto& b) { return b->explorerBar && b->shown; });
    // With no bar shown the whole area is hidden, so it takes no room in the window.
    window_.ExplorerBarArea()->setVisible(anyShown);
    if (QMenu* menu = window_.ExplorerBarMenu()) {
        const QString id = QString::fromStdString(com::GuidToString(clsid));
        for (QAction* action : menu->actions()) {
            if (action->data().toString() == id) {
                action->setChecked(show);
            }
        }
    }
    // A failing ShowDW has only been logged: the bar's state, the area and the menu mark follow
    // the request all the same.
    return S_OK;
}

// False for a toolbar band even while it is visible.
bool BandHost::IsBarShown(const GUID& clsid) const {
    const Band* band = Find(clsid);
    return band != nullptr && band->explorerBar && band->shown;
}

ComPtr<com::IUnknown> BandHost::BandObject(const GUID& clsid) const {
    const Band* band = Find(clsid);
    return band == nullptr ? nullptr : band->object;
}

QWidget* BandHost::SiteWindow(const GUID& clsid) const {
    const Band* band = Find(clsid);
    return band == nullptr ? nullptr : band->siteWindow.data();
}

void BandHost::CloseBands() {
    if (closed_) {
        return;
    }
    // Set before anything is called, so a band or sink that leads back here during the shutdown
    // finds the work already taken.
    closed_ = true;
    qApp->removeEventFilter(this);
    if (!bands_.empty()) {
        // Bands hear OnQuit from the browser before they are closed.
        if (ComPtr<WebBrowser> browser = WebBrowser::Of(&window_)) {
            browser->NotifyQuit();
        }
    }
    // Moved out first, so calls that come back during the shutdown find no bands through Find.
    std::vector<std::unique_ptr<Band>> bands = std::move(bands_);
    for (const auto& band : bands) {
        IgnoreFailure(band->docking->CloseDW(0), "the band goes whatever it answers");
        ComPtr<com::IObjectWithSite> withSite;
        if (band->object->QueryInterface(com::IObjectWithSite::iid,
                                         withSite.ReleaseAndGetVoidAddress()) == S_OK) {
            IgnoreFailure(withSite->SetSite(nullptr), "the band goes whatever it answers");
        }
        band->site->Detach();
    }
    // A second pass, so every band has had CloseDW and SetSite(null) before the first one is
    // released.
    for (const auto& band : bands) {
        // Releasing the band may destroy widgets, and the QPointer turns null if the site window
        // is among them.
        QPointer<QWidget> siteWindow = band->siteWindow;
        band->input = nullptr;
        band->docking = nullptr;
        band->object = nullptr;  // usually the last reference: the band destroys its windows
        if (siteWindow != nullptr) {
            // A band still held elsewhere keeps its windows; they must not die with the site.
            for (QWidget* child :
                 siteWindow->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                child->hide();
                child->setParent(nullptr);
            }
            siteWindow->removeEventFilter(this);
            delete siteWindow.data();
        }
    }
}

// True stops the event here; false lets it go on to the widget it was meant for.
bool BandHost::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Key events travel up to parents when ignored; only the first delivery counts.
        if (widget != nullptr && widget == QApplication::focusWidget() &&
            widget->window() == &window_) {
            return TranslateKey(widget, event);
        }
    } else if (type == QEvent::ContextMenu) {
        // What the bar's own windows did not take comes up to its site window.
        for (const auto& band : bands_) {
            if (band->explorerBar && band->siteWindow == watched) {
                const GUID clsid = band->clsid;
                auto* menuEvent = static_cast<QContextMenuEvent*>(event);
                // False when the band offers no commands, so the right click goes on as usual.
                return ShowBarMenu(clsid, menuEvent->globalPos());
            }
        }
    } else if (type == QEvent::Resize) {
        for (const auto& band : bands_) {
            if (band->siteWindow == watched) {
                FitBandWindow(*band);
            }
        }
    }
    return false;
}

bool BandHost::TranslateKey(QWidget* target, QEvent* event) {
    for (const auto& band : bands_) {
        // Bands without IInputObject are passed over. isAncestorOf does not count the widget
        // itself, so the focus must be on a widget inside the site window.
        if (band->input == nullptr || band->siteWindow == nullptr ||
            !band->siteWindow->isAncestorOf(target)) {
            continue;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        MSG msg;
        msg.hwnd = HandleOf(target);
        msg.message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        // Keys without a virtual-key code are still offered, with 0 here. Pressing F5 arrives as
        // WM_KEYDOWN with 0x74.
        msg.wParam = VirtualKeyOf(key->key());
        msg.keyEvent = key;
        // Holds its own reference, because the key may close the window, and CloseBands then drops
        // the one in the band.
        ComPtr<IInputObject> input = band->input;
        // Only S_OK keeps the key from the window; S_FALSE and failures let it through. The band
        // around the focus is the only one asked.
        return input->TranslateAcceleratorIO(&msg) == S_OK;
    }
    return false;
}

}  // namespace kavo::browser
