#pragma once

// The meeting point of a script engine and automation objects: automation values become script
// values and back, a dispatch object becomes a script object whose names are its members (found
// without regard to case, as GetIDsOfNames finds them), and a script function handed to an object
// becomes a dispatch object whose default member calls it.

#include <QJSValue>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/MemberKinds.h"

class QJSEngine;

namespace kavo::script {

// Refused calls: an object reached from a thread it cannot answer on, or one whose thread is gone.
inline constexpr com::HRESULT RPC_E_WRONG_THREAD = com::MakeHresult(0x8001010E);
inline constexpr com::HRESULT RPC_E_DISCONNECTED = com::MakeHresult(0x80010108);

class DispatchBridge;

// One dispatch object as the script sees it; a script Proxy calls these.
class DispatchHandle final : public QObject {
    Q_OBJECT
  public:
    DispatchHandle(DispatchBridge* bridge, com::ComPtr<com::IDispatch> object);
    ~DispatchHandle() override;

    com::IDispatch* Object() const { return object_.Get(); }

    // The value of a member: a property's value, a function for a method, undefined for a name
    // the object does not know.
    Q_INVOKABLE QJSValue member(const QString& name);
    Q_INVOKABLE bool has(const QString& name);
    Q_INVOKABLE bool put(const QString& name, const QJSValue& value);
    Q_INVOKABLE QJSValue call(const QString& name, const QJSValue& args);
    // Calls the default member (DISPID 0): `all(3)`, a function object.
    Q_INVOKABLE QJSValue callDefault(const QJSValue& args);

  private:
    struct Member {
        com::DISPID id;
        std::uint32_t kinds;  // com::kMember* flags; 0: not known
    };
    std::optional<Member> Find(const QString& name);
    QJSValue Invoke(com::DISPID id, std::uint16_t flags, const QJSValue& args, const QString& name);

    DispatchBridge* bridge_;
    com::ComPtr<com::IDispatch> object_;
    com::ComPtr<com::IDispatchMemberKinds> kinds_;
    std::vector<std::pair<QString, Member>> cache_;
};

class DispatchBridge {
  public:
    // Sets up the engine's helpers; the engine must outlive the bridge and stay on this thread.
    explicit DispatchBridge(QJSEngine* engine);
    ~DispatchBridge();
    DispatchBridge(const DispatchBridge&) = delete;
    DispatchBridge& operator=(const DispatchBridge&) = delete;

    QJSEngine* Engine() const { return engine_; }

    QJSValue ToScript(const com::Variant& value);
    com::Variant FromScript(const QJSValue& value);
    // A dispatch object as a script object (null for a null pointer).
    QJSValue Wrap(com::IDispatch* object);
    // The function of a method of a wrapped object.
    QJSValue MakeMethod(const QJSValue& handle, const QString& name);
    // Makes every member of `object` a global name of the script, found without regard to case;
    // the script's own globals and the language's built-ins come first.
    void AddGlobalMembers(com::IDispatch* object);

    // Raises a script error for a failed call (the member's description when it gave one).
    void ThrowFailure(com::HRESULT hr, const com::ExcepInfo& info, const QString& member);

    // Script functions handed out as dispatch objects stay here until the bridge ends, so that
    // their objects may be released on any thread. Calls from other threads are refused.
    std::size_t KeepFunction(const QJSValue& function);
    QJSValue Function(std::size_t index) const { return functions_.at(index); }
    void ReleaseFunction(std::size_t index) { functions_.at(index) = QJSValue(); }
    const std::shared_ptr<std::atomic<bool>>& Alive() const { return alive_; }

  private:
    QJSEngine* engine_;
    QJSValue wrap_;
    QJSValue makeMethod_;
    QJSValue globalMembers_;
    std::vector<QJSValue> functions_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kavo::script
