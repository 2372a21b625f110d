#pragma once

// The scripting architecture a host uses to run script text: an engine (IActiveScript with
// IActiveScriptParse) is given a site (IActiveScriptSite, optionally IActiveScriptSiteWindow),
// named items whose objects the site hands out, and script text; connecting the engine runs the
// text's global code on the calling thread. Errors reach the site as IActiveScriptError.

#include <cstdint>
#include <string>

#include "platform/com/Dispatch.h"

namespace kavo::script {

using com::Bstr;
using com::GUID;
using com::HRESULT;
using com::IUnknown;
using com::MakeGuid;

enum ScriptState : std::int32_t {
    SCRIPTSTATE_UNINITIALIZED = 0,
    SCRIPTSTATE_STARTED = 1,
    SCRIPTSTATE_CONNECTED = 2,
    SCRIPTSTATE_DISCONNECTED = 3,
    SCRIPTSTATE_CLOSED = 4,
    SCRIPTSTATE_INITIALIZED = 5,
};

// AddNamedItem flags.
inline constexpr std::uint32_t SCRIPTITEM_ISVISIBLE = 0x2;
inline constexpr std::uint32_t SCRIPTITEM_GLOBALMEMBERS = 0x8;
// GetItemInfo masks.
inline constexpr std::uint32_t SCRIPTINFO_IUNKNOWN = 0x1;
inline constexpr std::uint32_t SCRIPTINFO_ITYPEINFO = 0x2;
// InterruptScriptThread: every thread of the engine.
inline constexpr std::uint32_t SCRIPTTHREADID_ALL = 0xFFFFFFFE;

// The engine's "JScript" class; the ProgIDs "JScript", "JavaScript", "ECMAScript" and
// "LiveScript" name it (RegisterScriptEngines).
inline constexpr GUID CLSID_JScript = MakeGuid("{F414C260-6AC0-11CF-B6D1-00AA00BBBB58}");

// One error of a running or parsed script.
class IActiveScriptError : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{EAE1BA61-A4ED-11CF-8F20-00805F2CD064}");
    [[nodiscard]] virtual HRESULT GetExceptionInfo(com::ExcepInfo* info) = 0;
    // line: counted from 0 within the text, plus the starting line the text was parsed with.
    [[nodiscard]] virtual HRESULT GetSourcePosition(std::uint32_t* sourceContext,
                                                    std::uint32_t* line,
                                                    std::int32_t* charPosition) = 0;
    [[nodiscard]] virtual HRESULT GetSourceLineText(Bstr* line) = 0;

  protected:
    ~IActiveScriptError() = default;
};

class IActiveScriptSite : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{DB01A1E3-A42B-11CF-8F20-00805F2CD064}");
    [[nodiscard]] virtual HRESULT GetLCID(com::LCID* lcid) = 0;
    // The object of a named item (mask SCRIPTINFO_IUNKNOWN) and its type information
    // (SCRIPTINFO_ITYPEINFO; this suite has none). TYPE_E_ELEMENTNOTFOUND for unknown names.
    [[nodiscard]] virtual HRESULT GetItemInfo(const Bstr& name, std::uint32_t mask, IUnknown** item,
                                              IUnknown** typeInfo) = 0;
    [[nodiscard]] virtual HRESULT GetDocVersionString(Bstr* version) = 0;
    virtual HRESULT OnScriptTerminate(const com::Variant* result, const com::ExcepInfo* info) = 0;
    virtual HRESULT OnStateChange(ScriptState state) = 0;
    virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;

  protected:
    ~IActiveScriptSite() = default;
};

// Window handles are those of kavo::browser::HandleOf.
class IActiveScriptSiteWindow : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{D10F6761-83E9-11CF-8F20-00805F2CD064}");
    [[nodiscard]] virtual HRESULT GetWindow(std::intptr_t* window) = 0;
    [[nodiscard]] virtual HRESULT EnableModeless(bool enable) = 0;

  protected:
    ~IActiveScriptSiteWindow() = default;
};

class IActiveScript : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{BB1A2AE1-A4F9-11CF-8F20-00805F2CD064}");
    [[nodiscard]] virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
    // SCRIPTSTATE_CONNECTED runs the parsed text's global code; it returns when the code has
    // ended, failed (reported to the site) or been interrupted.
    [[nodiscard]] virtual HRESULT SetScriptState(ScriptState state) = 0;
    [[nodiscard]] virtual HRESULT GetScriptState(ScriptState* state) = 0;
    virtual HRESULT Close() = 0;
    [[nodiscard]] virtual HRESULT AddNamedItem(const Bstr& name, std::uint32_t flags) = 0;
    // May be called from any thread: the running code stops at once, without an error report.
    virtual HRESULT InterruptScriptThread(std::uint32_t threadId, const com::ExcepInfo* info,
                                          std::uint32_t flags) = 0;

  protected:
    ~IActiveScript() = default;
};

class IActiveScriptParse : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{BB1A2AE2-A4F9-11CF-8F20-00805F2CD064}");
    [[nodiscard]] virtual HRESULT InitNew() = 0;
    // Checks the text and keeps it for the connected state (result, when wanted, stays empty).
    // A syntax error is reported to the site and answered with E_FAIL.
    [[nodiscard]] virtual HRESULT ParseScriptText(const Bstr& code, const Bstr& itemName,
                                                  IUnknown* context, const Bstr& delimiter,
                                                  std::uintptr_t sourceContext,
                                                  std::uint32_t startingLine, std::uint32_t flags,
                                                  com::Variant* result, com::ExcepInfo* info) = 0;

  protected:
    ~IActiveScriptParse() = default;
};

// Makes the engines of this process known to CoCreateInstance and CLSIDFromString (the class
// objects and the ProgIDs); calling again changes nothing.
void RegisterScriptEngines();

}  // namespace kavo::script
