#pragma once

// KavoScript: the object of one script run. It is the script's "KavoObj" (its members are also
// the script's global names) and the site of the run's script engine. It lives on the run's
// thread; what it does on the browser's thread (message boxes, the login dialog, the owner
// window) goes through the run's home link.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/DispatchTable.h"
#include "platform/script/ActiveScript.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/script/IKavoScript.h"
#include "toolbar/script/LoginDialog.h"

class QWidget;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::script {
class HomeLink;
}

namespace kavo::tovel {

inline constexpr const char* kScriptErrorCaption = "KavoScript実行エラー";

// The end of a run, shared by the run's waits: set once, from any thread.
class RunStop {
  public:
    void Stop();
    bool Stopped() const { return stopped_.load(); }
    const std::atomic<bool>& Flag() const { return stopped_; }
    // Waits up to `ms`; false when the run was stopped meanwhile.
    bool Wait(int ms);

  private:
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

// What a script object works with; tests set their own files, services and limits.
struct ScriptContext {
    std::filesystem::path settingsFile;  // "Tovel.ini"
    std::filesystem::path passwordFile;  // "Password.ini"
    // The browser's thread; null runs everything on the calling thread.
    std::shared_ptr<script::HomeLink> home;
    // Shows the run's message boxes (on the home thread); null: the process's service.
    ui::MessageBoxService* messages = nullptr;
    // The login dialog, on the home thread; unset: RunLoginDialog.
    std::function<bool(QWidget* owner, LoginDialogValues& values)> loginDialog;
    // Makes a new connection to the update checker; unset: the UpdateChecker class.
    std::function<com::HRESULT(com::IDispatch** checker)> createChecker;
    int downloadTimeoutMs = 60000;
    std::shared_ptr<RunStop> stop = std::make_shared<RunStop>();
};

class KavoScript final
    : public com::DispatchObject<KavoScript, IKavoScript, script::IActiveScriptSite,
                                 script::IActiveScriptSiteWindow> {
  public:
    explicit KavoScript(ScriptContext context);
    static const com::DispatchTable<KavoScript>& DispatchMembers();

    // Ends the running script from any thread (its window has gone).
    void Stop();

    // IKavoScript
    com::HRESULT SetBrowser(com::IDispatch* browser) override;
    com::HRESULT RunScript(com::Bstr language, com::Bstr script, com::Bstr argument) override;
    com::HRESULT DecodeString(com::Bstr src, com::VARIANT_BOOL utf, com::Bstr* dest) override;
    com::HRESULT get_Browser(com::IDispatch** browser) override;
    com::HRESULT EncodeString(com::Bstr src, com::VARIANT_BOOL utf, com::Bstr* dest) override;
    com::HRESULT get_Argument(com::Bstr* argument) override;
    com::HRESULT get_Checker(com::IDispatch** checker) override;
    com::HRESULT AddSearch(com::Bstr name, com::Bstr url, com::VARIANT_BOOL utf) override;
    com::HRESULT WriteIniNum(com::Bstr section, com::Bstr key, std::int32_t value) override;
    com::HRESULT WriteIniStr(com::Bstr section, com::Bstr key, com::Bstr value) override;
    com::HRESULT ReadIniNum(com::Bstr section, com::Bstr key, std::int32_t def,
                            std::int32_t* value) override;
    com::HRESULT ReadIniStr(com::Bstr section, com::Bstr key, com::Bstr def,
                            com::Bstr* value) override;
    com::HRESULT EndKavoScript() override;
    com::HRESULT get_NewWindow(com::VARIANT_BOOL* newWindow) override;
    com::HRESULT put_NewWindow(com::VARIANT_BOOL newWindow) override;
    com::HRESULT Sleep(std::int32_t msec) override;
    com::HRESULT OpenDocument(com::IDispatch* browser, com::Bstr url, std::int32_t timeout,
                              com::IDispatch** document) override;
    com::HRESULT LoginBox(com::Bstr section, com::VARIANT_BOOL* ok) override;
    com::HRESULT LoadLogindata(com::Bstr section, com::VARIANT_BOOL* ok) override;
    com::HRESULT SaveLogindata(com::Bstr section, com::Bstr userName, com::Bstr password) override;
    com::HRESULT get_UserName(com::Bstr* userName) override;
    com::HRESULT get_Password(com::Bstr* password) override;
    com::HRESULT OpenTmpFile(com::Bstr extension, std::int32_t* fileNumber) override;
    com::HRESULT CloseTmpFile(std::int32_t fileNumber) override;
    com::HRESULT WriteTmpFile(std::int32_t fileNumber, com::Bstr text) override;
    com::HRESULT ReadTmpFile(std::int32_t fileNumber, com::Bstr* text) override;
    com::HRESULT IsTmpEOF(std::int32_t fileNumber, com::VARIANT_BOOL* atEnd) override;
    com::HRESULT GetTmpFileName(std::int32_t fileNumber, com::Bstr* fileName) override;
    com::HRESULT EncodeString2(com::Bstr src, std::int32_t code, com::Bstr* dest) override;
    com::HRESULT DownloadHtml(com::Bstr url, com::Bstr* html) override;

    // IActiveScriptSite
    com::HRESULT GetLCID(com::LCID* lcid) override;
    com::HRESULT GetItemInfo(const com::Bstr& name, std::uint32_t mask, com::IUnknown** item,
                             com::IUnknown** typeInfo) override;
    com::HRESULT GetDocVersionString(com::Bstr* version) override;
    com::HRESULT OnScriptTerminate(const com::Variant* result, const com::ExcepInfo* info) override;
    com::HRESULT OnStateChange(script::ScriptState state) override;
    com::HRESULT OnScriptError(script::IActiveScriptError* error) override;
    com::HRESULT OnEnterScript() override;
    com::HRESULT OnLeaveScript() override;
    // IActiveScriptSiteWindow
    com::HRESULT GetWindow(std::intptr_t* window) override;
    com::HRESULT EnableModeless(bool enable) override;

  private:
    ~KavoScript() override;
    struct TmpFile {
        std::FILE* file = nullptr;
        std::string path;  // CP932
        bool reading = false;
    };
    // Runs `work` on the browser's thread and waits; false when that thread cannot be reached.
    [[nodiscard]] bool OnHome(const std::function<void()>& work) const;
    QWidget* OwnerWidget() const;  // home thread
    TmpFile* FindTmp(std::int32_t fileNumber);

    // The library stays loaded while a script object (and so a run) lives.
    com::ModuleLock moduleLock_{TovelModule()};
    ScriptContext context_;
    com::ComPtr<com::IDispatch> browser_;
    std::intptr_t owner_ = 0;
    com::Bstr argument_;
    bool newWindow_ = false;
    std::string userName_;
    std::string password_;
    std::map<std::int32_t, TmpFile> files_;
    std::int32_t nextFile_ = 1;
    mutable std::mutex engineMutex_;  // Stop may come from another thread
    com::ComPtr<script::IActiveScript> engine_;
};

}  // namespace kavo::tovel
