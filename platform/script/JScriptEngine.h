#pragma once

// The "JScript" engine of the scripting architecture, on QJSEngine: one engine runs its script on
// the thread that initialised it; only InterruptScriptThread may come from another thread.

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/script/ActiveScript.h"

class QJSEngine;
class QJSValue;

namespace kavo::script {

class DispatchBridge;

class JScriptEngine final : public com::ComObject<IActiveScript, IActiveScriptParse> {
  public:
    JScriptEngine();

    // IActiveScript
    HRESULT SetScriptSite(IActiveScriptSite* site) override;
    HRESULT SetScriptState(ScriptState state) override;
    HRESULT GetScriptState(ScriptState* state) override;
    HRESULT Close() override;
    HRESULT AddNamedItem(const Bstr& name, std::uint32_t flags) override;
    HRESULT InterruptScriptThread(std::uint32_t threadId, const com::ExcepInfo* info,
                                  std::uint32_t flags) override;
    // IActiveScriptParse
    HRESULT InitNew() override;
    HRESULT ParseScriptText(const Bstr& code, const Bstr& itemName, IUnknown* context,
                            const Bstr& delimiter, std::uintptr_t sourceContext,
                            std::uint32_t startingLine, std::uint32_t flags, com::Variant* result,
                            com::ExcepInfo* info) override;

  private:
    ~JScriptEngine() override;
    struct Text {
        QString code;
        std::uint32_t startingLine;
        std::uintptr_t sourceContext;
    };
    void Connect();
    // Reports the exception an evaluation ended with; false when it ended without one.
    bool ReportException(const QJSValue& value, const QStringList& stack, const Text& text);
    void ReleaseEngine();

    com::ComPtr<IActiveScriptSite> site_;
    std::vector<std::pair<Bstr, std::uint32_t>> items_;
    std::vector<Text> texts_;
    ScriptState state_ = SCRIPTSTATE_UNINITIALIZED;
    bool running_ = false;
    bool closeWhenDone_ = false;
    std::mutex engineMutex_;  // guards engine_ against InterruptScriptThread from other threads
    bool interrupted_ = false;
    std::unique_ptr<QJSEngine> engine_;
    std::unique_ptr<DispatchBridge> bridge_;
};

}  // namespace kavo::script
