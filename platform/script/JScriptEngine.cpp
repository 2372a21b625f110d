/*
 * Runs script text on a QJSEngine behind the IActiveScript and IActiveScriptParse interfaces.
 * InitNew makes the engine and its bridge, ParseScriptText only checks and queues a text, and
 * SetScriptState publishes the named items as globals and then runs the queue in order. Exceptions
 * from either step go through ReportException, which hands the site a ScriptError with the place
 * in the text. A Close that comes during a run waits for its end, while InterruptScriptThread
 * reaches the engine under engineMutex_. RegisterScriptEngines makes the class available by its
 * CLSID and by script language names.
 */
#include "platform/script/JScriptEngine.h"

#include <QJSEngine>
#include <mutex>

#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/script/DispatchBridge.h"

namespace kavo::script {
namespace {

using com::E_FAIL;
using com::S_OK;

std::u16string ToU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

class ScriptError final : public com::ComObject<IActiveScriptError> {
  public:
    ScriptError(std::uint32_t line, std::int32_t column, QString description, QString lineText,
                std::uintptr_t sourceContext)
        : line_(line),
          column_(column),
          description_(std::move(description)),
          lineText_(std::move(lineText)),
          sourceContext_(sourceContext) {}

    HRESULT GetExceptionInfo(com::ExcepInfo* info) override {
        if (!info) {
            return com::E_POINTER;
        }
        *info = com::ExcepInfo{};
        info->scode = E_FAIL;
        info->source = Bstr(u"JScript");
        info->description = Bstr(ToU16(description_));
        return S_OK;
    }
    HRESULT GetSourcePosition(std::uint32_t* sourceContext, std::uint32_t* line,
                              std::int32_t* charPosition) override {
        if (sourceContext) {
            *sourceContext = static_cast<std::uint32_t>(sourceContext_);
        }
        if (line) {
            *line = line_;
        }
        if (charPosition) {
            *charPosition = column_;
        }
        return S_OK;
    }
    HRESULT GetSourceLineText(Bstr* line) override {
        if (!line) {
            return com::E_POINTER;
        }
        *line = Bstr(ToU16(lineText_));
        return S_OK;
    }

  private:
    ~ScriptError() override = default;
    std::uint32_t line_;
    std::int32_t column_;
    QString description_;
    QString lineText_;
    std::uintptr_t sourceContext_;
};

// The file name the engine gives the script's text; frames of the engine's own helpers (the
// member calls) have another.
const QString kTextFile = QStringLiteral("script-text");

// A frame of an exception's stack as the engine writes it: "function:line:column:file".
bool FramePosition(const QString& frame, int* line, int* column) {
    const QStringList parts = frame.split(QLatin1Char(':'));
    if (parts.size() < 3) {
        return false;
    }
    bool lineOk = false;
    bool columnOk = false;
    *line = parts.at(1).toInt(&lineOk);
    *column = parts.at(2).toInt(&columnOk);
    return lineOk;
}

}  // namespace

JScriptEngine::JScriptEngine() = default;

JScriptEngine::~JScriptEngine() {
    ReleaseEngine();
}

void JScriptEngine::ReleaseEngine() {
    // The bridge holds values of the engine and a plain pointer to it, so it goes first.
    bridge_.reset();
    // The pointer is taken out under the lock and the engine destroyed after it, so
    // InterruptScriptThread finds either a live engine or none and does not wait for the
    // destruction.
    std::unique_ptr<QJSEngine> engine;
    {
        std::lock_guard lock(engineMutex_);
        engine = std::move(engine_);
    }
    engine.reset();
    texts_.clear();
    items_.clear();
    site_ = nullptr;
}

HRESULT JScriptEngine::SetScriptSite(IActiveScriptSite* site) {
    if (!site) {
        return com::E_POINTER;
    }
    if (site_) {
        return com::E_UNEXPECTED;
    }
    site_ = site;
    return S_OK;
}

HRESULT JScriptEngine::InitNew() {
    if (engine_ || state_ == SCRIPTSTATE_CLOSED) {
        return com::E_UNEXPECTED;
    }
    auto engine = std::make_unique<QJSEngine>();
    {
        std::lock_guard lock(engineMutex_);
        engine_ = std::move(engine);
        // An interrupt that came before the engine existed is carried over here; nothing clears
        // interrupted_, so it stays in force.
        if (interrupted_) {
            engine_->setInterrupted(true);
        }
    }
    bridge_ = std::make_unique<DispatchBridge>(engine_.get());
    state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
}

HRESULT JScriptEngine::AddNamedItem(const Bstr& name, std::uint32_t flags) {
    if (name.IsEmpty() || state_ == SCRIPTSTATE_CLOSED) {
        return com::E_INVALIDARG;
    }
    // Only the name and flags are kept here; Connect asks the site for the object. Of two items
    // with one name the later one wins, as it sets the global last.
    items_.emplace_back(name, flags);
    return S_OK;
}

HRESULT JScriptEngine::ParseScriptText(const Bstr& code, const Bstr&, IUnknown*, const Bstr&,
                                       std::uintptr_t sourceContext, std::uint32_t startingLine,
                                       std::uint32_t, com::Variant* result, com::ExcepInfo*) {
    if (!engine_ || state_ == SCRIPTSTATE_CLOSED) {
        return com::E_UNEXPECTED;
    }
    if (result) {
        *result = com::Variant();
    }
    const Text text{
        QString::fromUtf16(code.Value().data(), static_cast<qsizetype>(code.Value().size())),
        startingLine, sourceContext};
    // Compiling the text as a function body checks its syntax without running it; the body
    // starts on the wrapper's line, so line numbers stay those of the text.
    QStringList stack;
    // The text "x = 1" becomes "(function () {x = 1", a line break and "})". Without the break a
    // // comment on the last line would swallow the closing brackets.
    const QJSValue checked =
        engine_->evaluate(QStringLiteral("(function () {") + text.code + QStringLiteral("\n})"),
                          kTextFile, 1, &stack);
    if (ReportException(checked, stack, text)) {
        return E_FAIL;
    }
    texts_.push_back(text);
    return S_OK;
}

bool JScriptEngine::ReportException(const QJSValue& value, const QStringList& stack,
                                    const Text& text) {
    // A filled stack is the sign of an exception: the value cannot tell, since a script may throw
    // a plain number or end on an Error object it did not throw. An interrupted run is not
    // reported as an error.
    if (stack.isEmpty() || engine_->isInterrupted()) {
        return false;
    }
    int line = 1;
    int column = -1;
    // The innermost frame of the script's own text: an error raised by a member call shows the
    // line of the call.
    bool found = false;
    for (const QString& frame : stack) {
        if (frame.endsWith(QLatin1Char(':') + kTextFile) && FramePosition(frame, &line, &column)) {
            found = true;
            break;
        }
    }
    if (!found && value.isError()) {
        line = value.property(QStringLiteral("lineNumber")).toInt();
    }
    const std::uint32_t zeroBased = line > 0 ? static_cast<std::uint32_t>(line - 1) : 0;
    QString description = value.toString();
    const QStringList lines = text.code.split(QLatin1Char('\n'));
    // The line can lie past the end: an unclosed brace in a two-line text may be found on the
    // wrapper's third line, index 2 of 2 lines, and gives an empty line text.
    const QString lineText = zeroBased < static_cast<std::uint32_t>(lines.size())
                                 ? lines.at(static_cast<qsizetype>(zeroBased))
                                 : QString();
    if (site_) {
        auto error = com::MakeComObject<ScriptError>(
            zeroBased + text.startingLine, column > 0 ? column - 1 : 0, std::move(description),
            lineText, text.sourceContext);
        IgnoreFailure(site_->OnScriptError(error.Get()), "the script stops either way");
    }
    return true;
}

void JScriptEngine::Connect() {
    for (const auto& [name, flags] : items_) {
        com::ComPtr<IUnknown> item;
        if (!site_ ||
            site_->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, item.GetAddressOf(), nullptr) != S_OK ||
            !item) {
            continue;
        }
        com::ComPtr<com::IDispatch> dispatch;
        if (item->QueryInterface(com::IDispatch::iid, dispatch.ReleaseAndGetVoidAddress()) !=
            S_OK) {
            continue;
        }
        const QString itemName =
            QString::fromUtf16(name.Value().data(), static_cast<qsizetype>(name.Value().size()));
        engine_->globalObject().setProperty(itemName, bridge_->Wrap(dispatch.Get()));
        if (flags & SCRIPTITEM_GLOBALMEMBERS) {
            bridge_->AddGlobalMembers(dispatch.Get());
        }
    }
    // Taken out of texts_, so each text runs at most once: a later SetScriptState sets the items
    // again but runs only texts parsed since. A text parsed during the run does not disturb this
    // loop either.
    std::vector<Text> texts = std::move(texts_);
    for (const Text& text : texts) {
        if (closeWhenDone_ || engine_->isInterrupted()) {
            break;
        }
        if (site_) {
            IgnoreFailure(site_->OnEnterScript(), "a notification");
        }
        QStringList stack;
        const QJSValue value = engine_->evaluate(text.code, kTextFile, 1, &stack);
        // OnLeaveScript comes after an exception too, and before the error is reported. site_ is
        // still there, as Close during a run releases nothing.
        if (site_) {
            IgnoreFailure(site_->OnLeaveScript(), "a notification");
        }
        if (ReportException(value, stack, text)) {
            break;
        }
    }
}

HRESULT JScriptEngine::SetScriptState(ScriptState state) {
    if (!engine_ || state_ == SCRIPTSTATE_CLOSED) {
        return com::E_UNEXPECTED;
    }
    if (state != SCRIPTSTATE_CONNECTED && state != SCRIPTSTATE_STARTED) {
        return com::E_NOTIMPL;
    }
    if (running_) {
        return com::E_UNEXPECTED;
    }
    state_ = state;
    if (site_) {
        IgnoreFailure(site_->OnStateChange(state), "a notification");
    }
    // From here until Connect returns, Close only sets closeWhenDone_, so engine_, bridge_ and
    // site_ live through the run.
    running_ = true;
    Connect();
    running_ = false;
    if (closeWhenDone_) {
        state_ = SCRIPTSTATE_CLOSED;
        ReleaseEngine();
    }
    // Script errors do not show in this result; they reach the host through OnScriptError.
    return S_OK;
}

HRESULT JScriptEngine::GetScriptState(ScriptState* state) {
    if (!state) {
        return com::E_POINTER;
    }
    *state = state_;
    return S_OK;
}

HRESULT JScriptEngine::Close() {
    if (running_) {
        // Closed from inside the running script: the engine goes when the script has stopped.
        closeWhenDone_ = true;
        return S_OK;
    }
    state_ = SCRIPTSTATE_CLOSED;
    ReleaseEngine();
    return S_OK;
}

HRESULT JScriptEngine::InterruptScriptThread(std::uint32_t, const com::ExcepInfo*, std::uint32_t) {
    // The lock keeps the engine from being destroyed during the call. S_OK means the request was
    // made, not that the script has stopped.
    std::lock_guard lock(engineMutex_);
    interrupted_ = true;
    if (engine_) {
        engine_->setInterrupted(true);
    }
    return S_OK;
}

void RegisterScriptEngines() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so that it lasts as long as the registration, whose cookie is dropped and which
        // is not revoked here.
        static com::ModuleCount engines;
        auto factory = com::MakeComObject<com::ClassFactory>(engines, [] {
            auto engine = com::MakeComObject<JScriptEngine>();
            return com::ComPtr<IUnknown>(static_cast<IActiveScript*>(engine.Get()));
        });
        std::uint32_t cookie = 0;
        const HRESULT hr = com::CoRegisterClassObject(
            CLSID_JScript, static_cast<com::IClassFactory*>(factory.Get()),
            com::CLSCTX_INPROC_SERVER, com::REGCLS_MULTIPLEUSE, &cookie);
        if (com::FAILED(hr)) {
            // Making an engine then fails, and its caller says so.
            qWarning("script: the JScript engine cannot be registered (0x%08x)",
                     static_cast<unsigned>(hr));
        }
        for (const char* name : {"JScript", "JavaScript", "ECMAScript", "LiveScript"}) {
            com::RegisterProcessProgId(name, CLSID_JScript);
        }
    });
}

}  // namespace kavo::script
