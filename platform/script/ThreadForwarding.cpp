/*
 * Lets objects that belong to one thread be used from another. HomeLink carries a call to the home
 * thread and makes the caller wait, or answers RPC_E_DISCONNECTED once its shared flag is closed,
 * by Close or by the end of the watched object. ForwardedObject is the caller's proxy for a home
 * object: it sends member calls through the link, turns proxies among the arguments back into home
 * objects and wraps objects found in the answers. ForwardObject makes such proxies and
 * HomeObjectOf finds what is behind them. A dying proxy posts its home pointers to the
 * application's thread for release.
 */
#include "platform/script/ThreadForwarding.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <mutex>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComObject.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/com/MemberKinds.h"
#include "platform/script/DispatchBridge.h"

namespace kavo::script {

using com::Bstr;
using com::ComPtr;
using com::HRESULT;
using com::S_OK;
using com::Variant;

// Lives on the home thread; deleted there after the link has gone.
class CallGate final : public QObject {
  public:
    explicit CallGate(std::shared_ptr<std::atomic<bool>> open) : open_(std::move(open)) {}

    void Closed() {
        // The flag closes before the callback runs, so new calls are already refused by then. The
        // callback is taken out under the lock but run outside it, so it may set a new one without
        // a deadlock.
        open_->store(false);
        std::function<void()> closed;
        {
            std::lock_guard lock(mutex_);
            closed = std::move(closed_);
        }
        if (closed) {
            closed();
        }
    }
    void SetClosed(std::function<void()> closed) {
        std::lock_guard lock(mutex_);
        closed_ = std::move(closed);
    }

  private:
    std::shared_ptr<std::atomic<bool>> open_;
    std::mutex mutex_;
    std::function<void()> closed_;
};

// Must run on the home thread: the gate belongs to the thread that makes it, and Call sends its
// work there. The gate copies open_, so open_ has to be declared before gate_ in the class.
HomeLink::HomeLink(QObject* watched)
    : open_(std::make_shared<std::atomic<bool>>(true)), gate_(new CallGate(open_)) {
    if (watched) {
        QObject::connect(watched, &QObject::destroyed, gate_, [gate = gate_] { gate->Closed(); });
    }
}

HomeLink::~HomeLink() {
    // The gate lives on until the home thread's loop deletes it, and the watched object may end in
    // between; with the callback cleared, nothing reaches back to the link's former owner.
    gate_->SetClosed({});
    gate_->deleteLater();
}

void HomeLink::OnClosed(std::function<void()> closed) {
    gate_->SetClosed(std::move(closed));
}

void HomeLink::Close() {
    open_->store(false);
}

HRESULT HomeLink::Call(const std::function<HRESULT()>& call) const {
    if (!open_->load()) {
        return RPC_E_DISCONNECTED;
    }
    // A blocking queued call to the caller's own thread would wait for itself for ever.
    if (QThread::currentThread() == gate_->thread()) {
        return call();
    }
    HRESULT hr = RPC_E_DISCONNECTED;
    auto open = open_;
    // The event is dropped (and the wait ends) when the home thread's loop is gone.
    QMetaObject::invokeMethod(
        gate_,
        [&hr, &call, open] {
            // Checked again, as the link may have closed since the call was queued; hr then keeps
            // RPC_E_DISCONNECTED. hr and call can be taken by reference because the caller waits.
            if (open->load()) {
                hr = call();
            }
        },
        Qt::BlockingQueuedConnection);
    return hr;
}

void HomeLink::Post(std::function<void()> work) {
    // The work goes to the application object's thread and nobody waits for it; without an
    // application it is not run.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

namespace {

inline constexpr com::GUID kForwardedIid = com::MakeGuid("{3C9F2A7E-58D1-4B6A-9E0C-7D41B2F8A315}");

class ForwardedObject final
    : public com::ComObject<browser::IWebBrowser2, com::IDispatchMemberKinds> {
  public:
    // Asks the home object directly, not through the link, so a proxy has to be made on the home
    // thread; Invoke and get_Document do so inside their forwarded calls.
    ForwardedObject(std::shared_ptr<HomeLink> link, ComPtr<com::IDispatch> home)
        : link_(std::move(link)), home_(std::move(home)) {
        // Either may be missing: the calls that need one then fail with E_NOINTERFACE.
        IgnoreFailure(
            home_->QueryInterface(browser::IWebBrowser2::iid, browser_.ReleaseAndGetVoidAddress()),
            "an empty pointer is checked where it is used");
        IgnoreFailure(home_->QueryInterface(com::IDispatchMemberKinds::iid,
                                            kinds_.ReleaseAndGetVoidAddress()),
                      "an empty pointer is checked where it is used");
    }

    com::IDispatch* Home() const { return home_.Get(); }

    HRESULT QueryInterface(const com::GUID& iid, void** out) override {
        if (out == nullptr) {
            return com::E_POINTER;
        }
        *out = nullptr;
        if (iid == kForwardedIid) {
            // Private: answered without a reference, for HomeObjectOf.
            *out = this;
            return S_OK;
        }
        // An interface the home object lacks is refused, although this class implements it, so
        // asking the proxy gives the home object's answer.
        if ((iid == browser::IWebBrowser2::iid && !browser_) ||
            (iid == com::IDispatchMemberKinds::iid && !kinds_)) {
            return com::E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, out);
    }

    // IDispatch
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID lcid,
                          com::DISPID* ids) override {
        return link_->Call([&] { return home_->GetIDsOfNames(names, count, lcid, ids); });
    }
    HRESULT Invoke(com::DISPID id, com::LCID lcid, std::uint16_t flags,
                   const com::DispParams& params, Variant* result, com::ExcepInfo* info,
                   std::uint32_t* argErr) override {
        return link_->Call([&] {
            com::DispParams homeParams = params;
            for (Variant& a : homeParams.args) {
                a = In(a);
            }
            // The answer is wrapped while still on the home thread, since wrapping queries the
            // object. The caller may pass a null result.
            Variant homeResult;
            const HRESULT hr =
                home_->Invoke(id, lcid, flags, homeParams, &homeResult, info, argErr);
            if (result) {
                *result = Out(homeResult);
            }
            return hr;
        });
    }
    HRESULT GetMemberKinds(com::DISPID id, std::uint32_t* kinds) override {
        return link_->Call([&] { return kinds_->GetMemberKinds(id, kinds); });
    }

    // IWebBrowser2
    HRESULT GoBack() override {
        return OnHome([&] { return browser_->GoBack(); });
    }
    HRESULT GoForward() override {
        return OnHome([&] { return browser_->GoForward(); });
    }
    HRESULT Navigate(Bstr url, Variant flags, Variant target, Variant postData,
                     Variant headers) override {
        return OnHome([&] {
            return browser_->Navigate(url, In(flags), In(target), In(postData), In(headers));
        });
    }
    HRESULT Navigate2(Variant url, Variant flags, Variant target, Variant postData,
                      Variant headers) override {
        return OnHome([&] {
            return browser_->Navigate2(In(url), In(flags), In(target), In(postData), In(headers));
        });
    }
    HRESULT Refresh() override {
        return OnHome([&] { return browser_->Refresh(); });
    }
    HRESULT Stop() override {
        return OnHome([&] { return browser_->Stop(); });
    }
    HRESULT Quit() override {
        return OnHome([&] { return browser_->Quit(); });
    }
    HRESULT ShowBrowserBar(Variant clsid, Variant show, Variant size) override {
        return OnHome([&] { return browser_->ShowBrowserBar(In(clsid), In(show), In(size)); });
    }
    HRESULT get_HWND(std::int32_t* window) override {
        return OnHome([&] { return browser_->get_HWND(window); });
    }
    HRESULT get_LocationURL(Bstr* url) override {
        return OnHome([&] { return browser_->get_LocationURL(url); });
    }
    HRESULT get_LocationName(Bstr* name) override {
        return OnHome([&] { return browser_->get_LocationName(name); });
    }
    HRESULT get_Document(com::IDispatch** document) override {
        if (!document) {
            return com::E_POINTER;
        }
        *document = nullptr;
        // The proxy is made on the home thread and detached, so the caller owns its reference. If
        // the call does not run, the document stays null.
        return OnHome([&] {
            ComPtr<com::IDispatch> home;
            const HRESULT hr = browser_->get_Document(home.GetAddressOf());
            if (home) {
                *document = ForwardObject(link_, home.Get()).Detach();
            }
            return hr;
        });
    }
    HRESULT get_Busy(com::VARIANT_BOOL* busy) override {
        return OnHome([&] { return browser_->get_Busy(busy); });
    }
    HRESULT get_ReadyState(std::int32_t* state) override {
        return OnHome([&] { return browser_->get_ReadyState(state); });
    }
    HRESULT get_ToolBar(std::int32_t* shown) override {
        return OnHome([&] { return browser_->get_ToolBar(shown); });
    }
    HRESULT put_ToolBar(std::int32_t shown) override {
        return OnHome([&] { return browser_->put_ToolBar(shown); });
    }
    HRESULT get_Visible(com::VARIANT_BOOL* visible) override {
        return OnHome([&] { return browser_->get_Visible(visible); });
    }
    HRESULT put_Visible(com::VARIANT_BOOL visible) override {
        return OnHome([&] { return browser_->put_Visible(visible); });
    }

  private:
    ~ForwardedObject() override {
        // The home objects go on their own thread.
        HomeLink::Post([home = std::move(home_), browser = std::move(browser_),
                        kinds = std::move(kinds_)]() mutable {
            // The last release of the proxy may come on another thread. Setting the pointers to
            // null releases them while the posted work runs, the object itself last.
            kinds = nullptr;
            browser = nullptr;
            home = nullptr;
        });
    }

    template <typename F>
    HRESULT OnHome(F&& f) {
        // A proxy has the browser methods even when its home object is no browser; those calls end
        // here without going to the home thread.
        return browser_ ? link_->Call(std::forward<F>(f)) : com::E_NOINTERFACE;
    }

    // Arguments arrive with the home objects they stand for; answers leave forwarded.
    static Variant In(const Variant& v) {
        if ((v.vt() == com::VT_DISPATCH || v.vt() == com::VT_UNKNOWN) && v.UnknownValue()) {
            com::IUnknown* home = HomeObjectOf(v.UnknownValue());
            // An object that is its own home was not a proxy and is passed on as it is, like null
            // objects and plain values.
            if (home != v.UnknownValue()) {
                ComPtr<com::IDispatch> dispatch;
                IgnoreFailure(
                    home->QueryInterface(com::IDispatch::iid, dispatch.ReleaseAndGetVoidAddress()),
                    "an object without IDispatch is passed on empty");
                return Variant(dispatch.Get());
            }
        }
        return v;
    }
    Variant Out(const Variant& v) const {
        if ((v.vt() == com::VT_DISPATCH || v.vt() == com::VT_UNKNOWN) && v.UnknownValue()) {
            // Each answer gets a new proxy, so two proxies may stand for one object; compare them
            // by HomeObjectOf. An object without IDispatch comes out as a null pointer.
            return Variant(ForwardObject(link_, v.UnknownValue()).Get());
        }
        return v;
    }

    std::shared_ptr<HomeLink> link_;
    ComPtr<com::IDispatch> home_;
    ComPtr<browser::IWebBrowser2> browser_;
    ComPtr<com::IDispatchMemberKinds> kinds_;
};

}  // namespace

ComPtr<com::IDispatch> ForwardObject(const std::shared_ptr<HomeLink>& link, com::IUnknown* object) {
    if (!object) {
        return {};
    }
    // Unwrapping first keeps a proxy from wrapping another proxy and sending each call through two
    // links.
    com::IUnknown* home = HomeObjectOf(object);
    ComPtr<com::IDispatch> dispatch;
    if (home->QueryInterface(com::IDispatch::iid, dispatch.ReleaseAndGetVoidAddress()) != S_OK) {
        return {};
    }
    auto forwarded = com::MakeComObject<ForwardedObject>(link, dispatch);
    return ComPtr<com::IDispatch>(
        static_cast<com::IDispatch*>(static_cast<browser::IWebBrowser2*>(forwarded.Get())));
}

com::IUnknown* HomeObjectOf(com::IUnknown* object) {
    void* forwarded = nullptr;
    // A proxy's answer to this IID carries no reference, so nothing is released here. The result
    // is borrowed: keep the given object alive while using it. A null object comes back as null.
    if (object && object->QueryInterface(kForwardedIid, &forwarded) == S_OK) {
        auto* f = static_cast<ForwardedObject*>(forwarded);
        return f->Home();
    }
    return object;
}

}  // namespace kavo::script
