/*
 * Gives a browser window the COM face of the old browser's automation object: methods and
 * properties that act on the window, and DWebBrowserEvents2 events for its sinks. Of makes one top
 * object per window; Frame makes further objects for subframes, whose events go out through the
 * top one. Outward, page signals connected in ConnectEvents become events through Fire, and a
 * sink's cancel or chosen window is read back into the request. Inward, both Navigate calls meet
 * in NavigateTo, which picks the window or frame. Objects can outlive their window, so window_ may
 * be null when a client calls.
 */
#include "platform/browser/WebBrowser.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineNewWindowRequest>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ComText.h"
#include "platform/browser/DomObject.h"
#include "platform/browser/band/BandHost.h"

namespace kavo::browser {

using com::ComPtr;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

namespace {

// Navigate flag: open the address in a new window.
constexpr std::int32_t kNavOpenInNewWindow = 0x1;

// The browser objects of the live windows; each window's object lives as long as the window.
QHash<BrowserWindow*, WebBrowser*>& Objects() {
    static QHash<BrowserWindow*, WebBrowser*> objects;
    return objects;
}

// A value that is not a string, such as a parameter left out, gives an empty text, which the
// navigation code reads as "not given".
QString TextOf(const Variant& value) {
    const Variant v = value.Deref();
    return v.vt() == com::VT_BSTR ? ToQString(v.BstrValue()) : QString();
}

QByteArray BytesOf(const Variant& value) {
    const Variant v = value.Deref();
    if (const com::SafeArray* array = v.ArrayValue()) {
        return QByteArray(reinterpret_cast<const char*>(array->Bytes().data()),
                          static_cast<qsizetype>(array->size()));
    }
    return {};
}

// The arguments of a call with optional parameters: those the caller left out are missing.
// Empty when there are none at all or too many.
std::vector<Variant> Padded(const std::vector<const Variant*>& args, std::size_t count) {
    if (args.empty() || args.size() > count) {
        return {};
    }
    std::vector<Variant> out;
    for (const Variant* arg : args) {
        out.push_back(arg->Deref());
    }
    out.resize(count, Variant::Missing());
    return out;
}

// An address as a caller gives it; one without a scheme ("www.example.jp") is completed as the
// address bar would.
QUrl AddressOf(const QString& text) {
    const QUrl url(text);
    return url.scheme().isEmpty() ? QUrl::fromUserInput(text) : url;
}

// COM promises the same IUnknown pointer for one object whichever interface is asked, so
// identities can be compared as pointers. The result carries no reference and is meant for
// comparing only.
com::IUnknown* Identity(com::IUnknown* object) {
    ComPtr<com::IUnknown> unknown;
    if (object == nullptr ||
        object->QueryInterface(com::IUnknown::iid, unknown.ReleaseAndGetVoidAddress()) != S_OK) {
        return nullptr;
    }
    return unknown.Get();  // still held by the caller's reference
}

}  // namespace

WebBrowser::WebBrowser(BrowserWindow* window, WebBrowser* top, FrameId frame)
    : window_(window), top_(top == nullptr ? this : top), frame_(std::move(frame)) {}

// Deleting connections_, the context of the page signals' lambdas, ends those connections; the
// lambdas hold a bare `this` and must not run after the object is gone.
WebBrowser::~WebBrowser() {
    events_.UnadviseAll();
    delete connections_;
}

ComPtr<WebBrowser> WebBrowser::Of(BrowserWindow* window) {
    if (window == nullptr) {
        return nullptr;
    }
    if (WebBrowser* known = Objects().value(window)) {
        return ComPtr<WebBrowser>(known);
    }
    auto* object = new WebBrowser(window, nullptr, FrameId{});
    Objects().insert(window, object);  // the window's reference: the initial one
    object->ConnectEvents();
    // The application is the context here, not connections_, because this handler can itself
    // destroy the object and connections_ with it. By now `window` serves as a key only: its
    // BrowserWindow part has been destroyed.
    QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), [window] {
        // Taken out of the table first, so WindowOf no longer finds the dying window when a sink
        // runs during the quit event.
        if (WebBrowser* gone = Objects().take(window)) {
            gone->NotifyQuit();
            gone->frames_.clear();
            gone->events_.UnadviseAll();
            // Gives up the window's reference. A client that still holds one keeps the object,
            // whose calls then find window_ null.
            gone->Release();
        }
    });
    return ComPtr<WebBrowser>(object);
}

// Objects of subframes are kept by the top object under the frame's key, so two events of the same
// frame hand a client the same browser object.
ComPtr<WebBrowser> WebBrowser::Frame(const FrameId& frame) {
    if (frame.IsTop()) {
        return ComPtr<WebBrowser>(top_);
    }
    if (top_ != this) {
        return top_->Frame(frame);
    }
    ComPtr<WebBrowser>& slot = frames_[frame.Key()];
    if (!slot) {
        // Adopt takes over the reference that the new object starts with; a second one would keep
        // the object alive after frames_ is cleared.
        slot = ComPtr<WebBrowser>::Adopt(new WebBrowser(window_.data(), this, frame));
    }
    return slot;
}

// Searches by COM identity through the top objects and the frame objects made so far; a client may
// hand over either, and a foreign object gives null.
BrowserWindow* WebBrowser::WindowOf(com::IUnknown* browser) {
    com::IUnknown* identity = Identity(browser);
    if (identity == nullptr) {
        return nullptr;
    }
    for (auto it = Objects().constBegin(); it != Objects().constEnd(); ++it) {
        WebBrowser* top = it.value();
        if (top->UnknownThis() == identity) {
            return it.key();
        }
        for (const ComPtr<WebBrowser>& f : top->frames_) {
            if (f->UnknownThis() == identity) {
                return it.key();
            }
        }
    }
    return nullptr;
}

// Called from Of, for a top object. An event of a subframe goes out through the same sinks, with
// that frame's browser as its first argument.
void WebBrowser::ConnectEvents() {
    BrowserWindow* window = window_.data();
    BrowserPage* page = window->Page();
    connections_ = new QObject();
    QObject::connect(page, &BrowserPage::beforeNavigate, connections_,
                     [this](NavigationRequest& request) { OnBeforeNavigate(request); });
    QObject::connect(page, &BrowserPage::newWindow, connections_,
                     [this](NewWindowRequest& request, QWebEngineNewWindowRequest* engine) {
                         OnNewWindow(request, engine);
                     });
    QObject::connect(page, &BrowserPage::navigateComplete, connections_,
                     [this](const FrameId& frame, const QUrl& url) {
                         ComPtr<WebBrowser> f = Frame(frame);
                         // Must stay alive until Fire returns: the sinks get a reference to it.
                         // Its text is the readable form of the address, while BeforeNavigate2
                         // gives the fully escaped one.
                         Variant address(ToBstr(url.toString()));
                         Fire(DWebBrowserEvents2::kNavigateComplete2,
                              {Variant(f->AsDispatch()), Variant::ByRef(&address)});
                     });
    QObject::connect(page, &BrowserPage::documentComplete, connections_,
                     [this](const FrameId& frame, const QUrl& url) {
                         ComPtr<WebBrowser> f = Frame(frame);
                         Variant address(ToBstr(url.toString()));
                         Fire(DWebBrowserEvents2::kDocumentComplete,
                              {Variant(f->AsDispatch()), Variant::ByRef(&address)});
                     });
    QObject::connect(page, &BrowserPage::downloadBegin, connections_,
                     [this] { Fire(DWebBrowserEvents2::kDownloadBegin, {}); });
    QObject::connect(page, &BrowserPage::downloadComplete, connections_,
                     [this] { Fire(DWebBrowserEvents2::kDownloadComplete, {}); });
    QObject::connect(page, &BrowserPage::titleChange, connections_, [this](const QString& title) {
        Fire(DWebBrowserEvents2::kTitleChange, {Variant(ToBstr(title))});
    });
    QObject::connect(page, &BrowserPage::documentMouseDown, connections_,
                     [page](const DomRef& document, int button, const DomRef& source) {
                         if (ComPtr<DomObject> doc = DomObject::For(page, document)) {
                             doc->FireMouseDown(button, source);
                         }
                     });
    // The destroyed handler in Of calls NotifyQuit too, for a window that went without this
    // signal; quitSent_ keeps the event to one.
    QObject::connect(window, &BrowserWindow::quitting, connections_, [this] { NotifyQuit(); });
}

void WebBrowser::Fire(com::DISPID id, std::vector<Variant> args) {
    ComPtr<WebBrowser> keep(this);  // a sink may drop the last other reference
    events_.Fire(id, std::move(args));
}

void WebBrowser::NotifyQuit() {
    if (top_ != this) {
        top_->NotifyQuit();
        return;
    }
    if (quitSent_) {
        return;
    }
    // Set before firing, so a sink that closes the window from inside OnQuit does not bring a
    // second one.
    quitSent_ = true;
    Fire(DWebBrowserEvents2::kOnQuit, {});
}

void WebBrowser::OnBeforeNavigate(NavigationRequest& request) {
    ComPtr<WebBrowser> frame = Frame(request.frame);
    // As the old browser gave them: every argument but the frame by reference; post data, when
    // there is any, a byte array.
    // The address as it is sent, its escapes kept: what a search form put into it stays readable
    // byte by byte (a decoded form would show only the UTF-8 ones as characters).
    Variant url(ToBstr(request.url.toString(QUrl::FullyEncoded)));
    Variant flags(static_cast<std::int32_t>(request.flags));
    Variant target(ToBstr(request.targetFrameName));
    Variant postData;
    if (!request.postData.isEmpty()) {
        postData = Variant(com::SafeArray::FromBytes(std::string_view(
            request.postData.constData(), static_cast<std::size_t>(request.postData.size()))));
    }
    Variant headers(ToBstr(request.headers));
    Variant cancel(false);
    // The sinks run before Fire returns, so the navigation can still be stopped. The variants are
    // locals that the sinks write into; cancel is the one read back.
    Fire(DWebBrowserEvents2::kBeforeNavigate2,
         {Variant(frame->AsDispatch()), Variant::ByRef(&url), Variant::ByRef(&flags),
          Variant::ByRef(&target), Variant::ByRef(&postData), Variant::ByRef(&headers),
          Variant::ByRef(&cancel)});
    if (cancel.BoolValue()) {
        request.cancel = true;
    }
}

void WebBrowser::OnNewWindow(NewWindowRequest& request, QWebEngineNewWindowRequest* engine) {
    // An empty dispatch slot for a sink to fill; left null, WindowOf finds no window and the
    // request goes on as it was.
    Variant slot(static_cast<com::IDispatch*>(nullptr));
    Variant cancel(false);
    Fire(DWebBrowserEvents2::kNewWindow2, {Variant::ByRef(&slot), Variant::ByRef(&cancel)});
    if (cancel.BoolValue()) {
        request.cancel = true;
        return;
    }
    // A sink may hand over the browser of a window of its own to open the page in.
    BrowserWindow* chosen = WindowOf(slot.UnknownValue());
    if (chosen != nullptr && engine != nullptr) {
        engine->openIn(chosen->Page());
        // The engine already has a page to open in, so no further window may be made;
        // openedElsewhere sets this apart from a refusal.
        request.cancel = true;
        request.openedElsewhere = true;
    }
}

HRESULT WebBrowser::FindConnectionPoint(const GUID& iid, com::IConnectionPoint** point) {
    // Subframe objects take no sinks: a client must advise the top object, which reports the
    // events of the subframes as well.
    if (top_ != this) {
        if (point != nullptr) {
            *point = nullptr;
        }
        return com::CONNECT_E_NOCONNECTION;
    }
    return events_.FindIn(iid, point);
}

// ---- calls ----

HRESULT WebBrowser::GoBack() {
    if (window_ == nullptr) {
        return E_FAIL;
    }
    // S_OK says that the action was handed to the engine, not that there was a page to go back to.
    window_->Page()->triggerAction(QWebEnginePage::Back);
    return S_OK;
}

HRESULT WebBrowser::GoForward() {
    if (window_ == nullptr) {
        return E_FAIL;
    }
    window_->Page()->triggerAction(QWebEnginePage::Forward);
    return S_OK;
}

HRESULT WebBrowser::Navigate(Bstr url, Variant flags, Variant targetFrameName, Variant postData,
                             Variant headers) {
    return NavigateTo(ToQString(url), flags.Deref().ToInt32().value_or(0), TextOf(targetFrameName),
                      BytesOf(postData), TextOf(headers));
}

HRESULT WebBrowser::Navigate2(Variant url, Variant flags, Variant targetFrameName, Variant postData,
                              Variant headers) {
    const QString address = TextOf(url);
    if (address.isEmpty()) {
        return E_INVALIDARG;
    }
    return NavigateTo(address, flags.Deref().ToInt32().value_or(0), TextOf(targetFrameName),
                      BytesOf(postData), TextOf(headers));
}

HRESULT WebBrowser::NavigateTo(const QString& url, std::int32_t flags, const QString& target,
                               const QByteArray& postData, const QString& headers) {
    // The target decides, and the first match ends the call: a new window, the top document, this
    // object's own frame, a window of that name, a frame of that name, and at last a new window
    // that gets the name.
    BrowserWindow* window = window_.data();
    if (window == nullptr) {
        return E_FAIL;
    }
    if (url.isEmpty()) {
        return E_INVALIDARG;
    }
    // Lower case serves the reserved names alone; lookups by name use target as the caller wrote
    // it.
    const QString name = target.toLower();
    if ((flags & kNavOpenInNewWindow) != 0 || name == QLatin1String("_blank")) {
        return OpenNewWindow(url, {}, postData, headers);
    }
    const bool thisFrame = name.isEmpty() || name == QLatin1String("_self") ||
                           (name == QLatin1String("_parent") && frame_.path.size() <= 1);
    if (name == QLatin1String("_top") || (thisFrame && frame_.IsTop())) {
        window->Navigate(AddressOf(url), postData, headers);
        return S_OK;
    }
    if (thisFrame) {
        // A subframe is moved by setting its document's location through the bridge, which waits
        // for the page. Root gives no object for a frame of another origin, and the call fails.
        const DomValue document = window->Page()->Bridge().Root(frame_.path);
        if (document.type != DomValue::Type::Object) {
            return E_FAIL;
        }
        return window->Page()->Bridge().Set(document.ref, QStringLiteral("location"), url).Ok()
                   ? S_OK
                   : E_FAIL;
    }
    // Windows are looked up before frames, so a window wins when both carry the name.
    if (BrowserWindow* named = window->Process().FindWindowByName(target)) {
        named->Navigate(AddressOf(url), postData, headers);
        return S_OK;
    }
    if (name != QLatin1String("_parent") && NavigateFrameNamed(target, url)) {
        return S_OK;
    }
    // A name that no frame and no window has opens a new window of that name.
    return OpenNewWindow(url, target, postData, headers);
}

bool WebBrowser::NavigateFrameNamed(const QString& name, const QString& url) {
    // As a JSON array the two strings become a JavaScript literal: the quote in a name like a"b is
    // escaped and does not end the string early.
    const QString args =
        QString::fromUtf8(QJsonDocument(QJsonArray{name, url}).toJson(QJsonDocument::Compact));
    // Searches the frame tree depth first from the top window. Reading the name of a frame of
    // another origin throws; the catch lets the search go on with the next step instead of ending
    // it.
    const QString script = QStringLiteral(
                               "(function (a) {"
                               "  function find(w) {"
                               "    for (var i = 0; i < w.frames.length; i++) {"
                               "      var f = w.frames[i];"
                               "      try { if (f.name === a[0]) return f; } catch (e) {}"
                               "      try { var r = find(f); if (r) return r; } catch (e) {}"
                               "    }"
                               "    return null;"
                               "  }"
                               "  var f = find(window);"
                               "  if (!f) return false;"
                               "  f.location.href = a[1];"
                               "  return true;"
                               "})(%1)")
                               .arg(args);
    // When the page does not answer in time, Evaluate gives an invalid variant, which toBool turns
    // into false: the same as no such frame, so NavigateTo goes on to open a new window.
    return window_->Page()->Bridge().Evaluate(script).toBool();
}

HRESULT WebBrowser::OpenNewWindow(const QString& url, const QString& name,
                                  const QByteArray& postData, const QString& headers) {
    BrowserWindow* window = window_.data();
    NewWindowRequest request;
    request.url = AddressOf(url);
    request.userInitiated = false;
    // Raised by hand so that the page's newWindow handlers, OnNewWindow among them, can ask their
    // sinks first. The request is a local that they change in place, so they must run before the
    // emit returns.
    Q_EMIT window->Page()->newWindow(request, nullptr);
    if (request.cancel) {
        return S_OK;
    }
    BrowserWindow* opened = window->Process().OpenWindow();
    // Named before it navigates, so a later call with the same target can find this window by name
    // and reuse it.
    opened->SetName(name);
    opened->Navigate(AddressOf(url), postData, headers);
    return S_OK;
}

HRESULT WebBrowser::Refresh() {
    if (window_ == nullptr) {
        return E_FAIL;
    }
    window_->Page()->triggerAction(QWebEnginePage::Reload);
    return S_OK;
}

HRESULT WebBrowser::Stop() {
    if (window_ == nullptr) {
        return E_FAIL;
    }
    window_->Page()->triggerAction(QWebEnginePage::Stop);
    return S_OK;
}

HRESULT WebBrowser::Quit() {
    if (window_ == nullptr) {
        return E_FAIL;
    }
    // Closed from the event loop: the caller (often a sink or a band) is still on the stack.
    QMetaObject::invokeMethod(window_.data(), &QWidget::close, Qt::QueuedConnection);
    return S_OK;
}

HRESULT WebBrowser::ShowBrowserBar(Variant clsid, Variant show, Variant) {
    BandHost* host = BandHost::Of(window_.data());
    if (host == nullptr) {
        return E_FAIL;
    }
    const std::optional<GUID> id = com::GuidFromString(TextOf(clsid).toStdString());
    if (!id) {
        return E_INVALIDARG;
    }
    const Variant s = show.Deref();
    // Left out or empty means show. Otherwise a number decides, with 0 hiding the bar, and a value
    // without a number goes by its truth: VARIANT_TRUE shows the bar in either reading.
    const bool visible =
        s.IsMissing() || s.IsEmpty() || s.ToInt32().value_or(s.BoolValue() ? 1 : 0) != 0;
    return host->ShowBrowserBar(*id, visible);
}

// ---- properties ----

HRESULT WebBrowser::get_HWND(std::int32_t* window) {
    if (window == nullptr) {
        return E_POINTER;
    }
    *window = window_ == nullptr ? 0 : static_cast<std::int32_t>(window_->Handle());
    return window_ == nullptr ? E_FAIL : S_OK;
}

HRESULT WebBrowser::get_LocationURL(Bstr* url) {
    if (url == nullptr) {
        return E_POINTER;
    }
    if (window_ == nullptr) {
        return E_FAIL;
    }
    *url = ToBstr(window_->Page()->FrameUrl(frame_).toString());
    return S_OK;
}

HRESULT WebBrowser::get_LocationName(Bstr* name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    if (window_ == nullptr) {
        return E_FAIL;
    }
    // The engine knows the top page's title; a subframe's must be asked for in two calls into the
    // page, and its address stands in when the frame cannot be reached or gives no title value.
    if (frame_.IsTop()) {
        *name = ToBstr(window_->Page()->title());
        return S_OK;
    }
    PageBridge& bridge = window_->Page()->Bridge();
    const DomValue document = bridge.Root(frame_.path);
    const DomValue title = document.type == DomValue::Type::Object
                               ? bridge.Get(document.ref, QStringLiteral("title"))
                               : DomValue{};
    *name =
        ToBstr(title.type == DomValue::Type::Value ? title.value.toString()
                                                   : window_->Page()->FrameUrl(frame_).toString());
    return S_OK;
}

HRESULT WebBrowser::get_Document(com::IDispatch** document) {
    if (document == nullptr) {
        return E_POINTER;
    }
    *document = nullptr;
    if (window_ == nullptr) {
        return E_FAIL;
    }
    const DomValue root = window_->Page()->Bridge().Root(frame_.path);
    if (root.type != DomValue::Type::Object) {
        return S_OK;  // no document yet, or one of another origin
    }
    ComPtr<DomObject> object = DomObject::For(window_->Page(), root.ref);
    return object ? object->QueryInterface(com::IDispatch::iid, reinterpret_cast<void**>(document))
                  : S_OK;
}

HRESULT WebBrowser::get_Busy(VARIANT_BOOL* busy) {
    // A browser without a window is simply not busy: unlike the address getters this one does not
    // fail, and get_ReadyState likewise answers READYSTATE_UNINITIALIZED.
    if (busy == nullptr) {
        return E_POINTER;
    }
    *busy = window_ != nullptr && window_->Page()->Busy() ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return S_OK;
}

HRESULT WebBrowser::get_ReadyState(std::int32_t* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    *state = window_ == nullptr ? READYSTATE_UNINITIALIZED
                                : static_cast<std::int32_t>(window_->Page()->State());
    return S_OK;
}

HRESULT WebBrowser::get_ToolBar(std::int32_t* shown) {
    if (shown == nullptr) {
        return E_POINTER;
    }
    // Kept on the top object, so the frames of a window agree. Until a client sets a value the
    // answer follows the window: 0 for a popup, 1 for others. After that it is the very number
    // that was put, so 5 reads back as 5.
    const std::int32_t kept = top_->toolBar_;
    *shown = kept == kToolBarUnset ? (window_ != nullptr && window_->IsPopup() ? 0 : 1) : kept;
    return S_OK;
}

HRESULT WebBrowser::put_ToolBar(std::int32_t shown) {
    top_->toolBar_ = shown;
    if (window_ != nullptr) {
        window_->BandArea()->setVisible(shown != 0);
    }
    return S_OK;
}

HRESULT WebBrowser::get_Visible(VARIANT_BOOL* visible) {
    if (visible == nullptr) {
        return E_POINTER;
    }
    *visible = window_ != nullptr && window_->isVisible() ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return S_OK;
}

HRESULT WebBrowser::put_Visible(VARIANT_BOOL visible) {
    if (window_ == nullptr) {
        return E_FAIL;
    }
    window_->setVisible(visible != 0);
    return S_OK;
}

// Names and numbers through which late-bound clients reach the object. Clients may have the
// numbers built in, so an entry must keep its own, and the reading and writing of one property
// share one. Custom entries serve the methods with optional arguments, whose missing ones must be
// filled in before the typed method is called.
const com::DispatchTable<WebBrowser>& WebBrowser::DispatchMembers() {
    using T = com::DispatchTable<WebBrowser>;
    static const T table{
        T::Method(u"GoBack", 100, &WebBrowser::GoBack),
        T::Method(u"GoForward", 101, &WebBrowser::GoForward),
        T::Custom(u"Navigate", 104, T::Kind::Method,
                  [](WebBrowser& self, const std::vector<const Variant*>& args, Variant*,
                     std::uint32_t* argIndex) -> HRESULT {
                      const std::vector<Variant> a = Padded(args, 5);
                      if (a.empty()) {
                          return com::DISP_E_BADPARAMCOUNT;
                      }
                      Variant url;
                      // A value that can be turned into a string is accepted as the address;
                      // otherwise argIndex tells the caller that the first argument is the one at
                      // fault.
                      if (a[0].ChangeType(com::VT_BSTR, &url) != S_OK) {
                          *argIndex = 0;
                          return com::DISP_E_TYPEMISMATCH;
                      }
                      return self.Navigate(url.BstrValue(), a[1], a[2], a[3], a[4]);
                  }),
        T::Method(u"Refresh", 105, &WebBrowser::Refresh),
        T::Method(u"Stop", 106, &WebBrowser::Stop),
        T::PropGet(u"Document", 203, &WebBrowser::get_Document),
        T::PropGet(u"LocationName", 210, &WebBrowser::get_LocationName),
        T::PropGet(u"LocationURL", 211, &WebBrowser::get_LocationURL),
        T::PropGet(u"Busy", 212, &WebBrowser::get_Busy),
        T::Method(u"Quit", 300, &WebBrowser::Quit),
        T::PropGet(u"Visible", 402, &WebBrowser::get_Visible),
        T::PropPut(u"Visible", 402, &WebBrowser::put_Visible),
        T::PropGet(u"ToolBar", 405, &WebBrowser::get_ToolBar),
        T::PropPut(u"ToolBar", 405, &WebBrowser::put_ToolBar),
        T::Custom(u"Navigate2", 500, T::Kind::Method,
                  [](WebBrowser& self, const std::vector<const Variant*>& args, Variant*,
                     std::uint32_t*) -> HRESULT {
                      const std::vector<Variant> a = Padded(args, 5);
                      if (a.empty()) {
                          return com::DISP_E_BADPARAMCOUNT;
                      }
                      return self.Navigate2(a[0], a[1], a[2], a[3], a[4]);
                  }),
        T::Custom(u"ShowBrowserBar", 503, T::Kind::Method,
                  [](WebBrowser& self, const std::vector<const Variant*>& args, Variant*,
                     std::uint32_t*) -> HRESULT {
                      const std::vector<Variant> a = Padded(args, 3);
                      if (a.empty()) {
                          return com::DISP_E_BADPARAMCOUNT;
                      }
                      // With the second argument left out, ShowBrowserBar gets a missing variant
                      // and shows the bar.
                      return self.ShowBrowserBar(a[0], a[1], a[2]);
                  }),
        T::PropGet(u"HWND", -515, &WebBrowser::get_HWND),
        T::PropGet(u"ReadyState", -525, &WebBrowser::get_ReadyState),
    };
    return table;
}

}  // namespace kavo::browser
