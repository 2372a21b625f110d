/*
 * Runs one user script and serves the calls that the script makes. RunScript creates the engine
 * for the named language and gives it this object both as its site and as the global KavoObj; the
 * script then calls back into the methods here while RunScript is still running. Work that needs
 * the browser's thread goes through OnHome. The RunStop in the context is shared by the waits, the
 * download and the engine, so a stop reaches whichever of them the run is in.
 */
#include "toolbar/script/KavoScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "interfaces/IUpdateChecker.h"
#include "interfaces/OskelLib.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/Window.h"
#include "platform/com/Activation.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/profile/Profile.h"
#include "platform/script/ThreadForwarding.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/Services.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/script/HtmlDownload.h"
#include "toolbar/script/LoginStore.h"
#include "toolbar/script/ScriptStrings.h"

namespace kavo::tovel {

using com::Bstr;
using com::E_FAIL;
using com::HRESULT;
using com::S_OK;
using com::VARIANT_BOOL;

namespace {

constexpr std::size_t kIniBuffer = 500;    // ReadIniStr: at most 499 bytes
constexpr std::size_t kLineBuffer = 5120;  // ReadTmpFile: at most 5119 bytes a line
constexpr int kStableMs = 1200;            // OpenDocument: complete for this long
constexpr int kPollMs = 200;

std::string Ansi(const Bstr& text) {
    return text::WideToAnsi(text.Value());
}
Bstr Wide(std::string_view ansi) {
    return Bstr(text::AnsiToWide(ansi));
}
bool IsTrue(VARIANT_BOOL value) {
    // Only VARIANT_TRUE, which is -1, counts as true; a plain 1 counts as false.
    return value == com::VARIANT_TRUE;
}

}  // namespace

void RunStop::Stop() {
    {
        // The flag is set under the mutex so that it cannot change between a waiter's check and
        // its sleep. The waiter would then miss the notice and wait its full time.
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
}

bool RunStop::Wait(int ms) {
    std::unique_lock lock(mutex_);
    // wait_for gives the state of the flag at the end, so a stop before or during the wait returns
    // false without waiting further. A negative time becomes 0 and only checks the flag.
    return !wake_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                           [this] { return stopped_.load(); });
}

// Ties the names a script uses to methods and numbers. The table is built on first use and shared
// by all objects; NewWindow stands in it twice under 14, once to read and once to write.
const com::DispatchTable<KavoScript>& KavoScript::DispatchMembers() {
    using T = com::DispatchTable<KavoScript>;
    static const T table{
        T::Method(u"SetBrowser", 1, &KavoScript::SetBrowser),
        T::Method(u"RunScript", 2, &KavoScript::RunScript),
        T::Method(u"DecodeString", 3, &KavoScript::DecodeString),
        T::PropGet(u"Browser", 4, &KavoScript::get_Browser),
        T::Method(u"EncodeString", 5, &KavoScript::EncodeString),
        T::PropGet(u"argument", 6, &KavoScript::get_Argument),
        T::PropGet(u"Checker", 7, &KavoScript::get_Checker),
        T::Method(u"AddSearch", 8, &KavoScript::AddSearch),
        T::Method(u"WriteIniNum", 9, &KavoScript::WriteIniNum),
        T::Method(u"WriteIniStr", 10, &KavoScript::WriteIniStr),
        T::Method(u"ReadIniNum", 11, &KavoScript::ReadIniNum),
        T::Method(u"ReadIniStr", 12, &KavoScript::ReadIniStr),
        T::Method(u"EndKavoScript", 13, &KavoScript::EndKavoScript),
        T::PropGet(u"NewWindow", 14, &KavoScript::get_NewWindow),
        T::PropPut(u"NewWindow", 14, &KavoScript::put_NewWindow),
        T::Method(u"Sleep", 15, &KavoScript::Sleep),
        T::Method(u"OpenDocument", 16, &KavoScript::OpenDocument),
        T::Method(u"LoginBox", 17, &KavoScript::LoginBox),
        T::Method(u"LoadLogindata", 18, &KavoScript::LoadLogindata),
        T::Method(u"SaveLogindata", 19, &KavoScript::SaveLogindata),
        T::PropGet(u"UserName", 20, &KavoScript::get_UserName),
        T::PropGet(u"password", 21, &KavoScript::get_Password),
        T::Method(u"OpenTmpFile", 22, &KavoScript::OpenTmpFile),
        T::Method(u"CloseTmpFile", 23, &KavoScript::CloseTmpFile),
        T::Method(u"WriteTmpFile", 24, &KavoScript::WriteTmpFile),
        T::Method(u"ReadTmpFile", 25, &KavoScript::ReadTmpFile),
        T::Method(u"IsTmpEOF", 26, &KavoScript::IsTmpEOF),
        T::Method(u"GetTmpFileName", 27, &KavoScript::GetTmpFileName),
        T::Method(u"EncodeString2", 28, &KavoScript::EncodeString2),
        T::Method(u"DownloadHtml", 29, &KavoScript::DownloadHtml),
    };
    return table;
}

KavoScript::KavoScript(ScriptContext context) : context_(std::move(context)) {
    script::RegisterScriptEngines();
}

// Closes the files the script left open; they are not deleted here.
KavoScript::~KavoScript() {
    for (auto& [number, tmp] : files_) {
        std::fclose(tmp.file);
    }
}

// The wrapper answers S_OK once the work has run, so another result from Call means that it could
// not be done. Callers capture their locals by reference, which holds because the work is over
// before Call returns.
bool KavoScript::OnHome(const std::function<void()>& work) const {
    if (!context_.home) {
        work();
        return true;
    }
    return context_.home->Call([&] {
        work();
        return S_OK;
    }) == S_OK;
}

QWidget* KavoScript::OwnerWidget() const {
    return browser::WidgetOf(owner_);
}

// Sets the flag before looking at engine_, while RunScript stores engine_ before looking at the
// flag. Whichever comes first, at least one side sees the other and interrupts the engine.
void KavoScript::Stop() {
    context_.stop->Stop();
    std::lock_guard lock(engineMutex_);
    if (engine_) {
        IgnoreFailure(engine_->InterruptScriptThread(script::SCRIPTTHREADID_ALL, nullptr, 0),
                      "the stop flag ends the script's next call anyway");
    }
}

// Browser and context

HRESULT KavoScript::SetBrowser(com::IDispatch* browser) {
    // The old browser and window go first, so a null or unsuitable object leaves none set; the
    // answer is S_OK all the same.
    browser_ = nullptr;
    owner_ = 0;
    com::ComPtr<browser::IWebBrowser2> web;
    if (browser && browser->QueryInterface(browser::IWebBrowser2::iid,
                                           web.ReleaseAndGetVoidAddress()) == S_OK) {
        browser_ = com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(web.Get()));
        std::int32_t window = 0;
        if (web->get_HWND(&window) == S_OK) {
            owner_ = window;
        }
    }
    return S_OK;
}

HRESULT KavoScript::get_Browser(com::IDispatch** browser) {
    if (!browser) {
        return com::E_POINTER;
    }
    *browser = nullptr;
    if (!browser_) {
        return E_FAIL;
    }
    *browser = com::ComPtr<com::IDispatch>(browser_).Detach();
    return S_OK;
}

HRESULT KavoScript::get_Argument(Bstr* argument) {
    *argument = argument_;
    return S_OK;
}

HRESULT KavoScript::get_NewWindow(VARIANT_BOOL* newWindow) {
    *newWindow = newWindow_ ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return S_OK;
}

HRESULT KavoScript::put_NewWindow(VARIANT_BOOL newWindow) {
    newWindow_ = IsTrue(newWindow);
    return S_OK;
}

HRESULT KavoScript::get_Checker(com::IDispatch** checker) {
    if (!checker) {
        return com::E_POINTER;
    }
    *checker = nullptr;
    HRESULT hr = E_FAIL;
    if (context_.createChecker) {
        hr = context_.createChecker(checker);
    } else {
        // The toolbar that started the run has prepared the way to the checker's server.
        hr = com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_ALL, checker);
    }
    // An object handed out along with a failure is released here, and the script sees each such
    // failure as E_FAIL with a null pointer.
    if (hr != S_OK || !*checker) {
        if (*checker) {
            (*checker)->Release();
            *checker = nullptr;
        }
        return E_FAIL;
    }
    return S_OK;
}

HRESULT KavoScript::AddSearch(Bstr, Bstr, VARIANT_BOOL) {
    return S_OK;
}

// Running

HRESULT KavoScript::RunScript(Bstr language, Bstr script, Bstr argument) {
    // Set before the engine starts, as the script may read the argument in its first line.
    argument_ = std::move(argument);
    com::GUID clsid{};
    com::ComPtr<script::IActiveScript> engine;
    com::ComPtr<script::IActiveScriptParse> parse;
    if (com::CLSIDFromString(language.Value(), &clsid) != S_OK ||
        com::CoCreateInstance(clsid, com::CLSCTX_ALL, engine.GetAddressOf()) != S_OK ||
        engine->QueryInterface(script::IActiveScriptParse::iid, parse.ReleaseAndGetVoidAddress()) !=
            S_OK) {
        return E_FAIL;
    }
    // The site and the named item must be in place before the text is parsed. The global members
    // flag is what lets a script write Sleep without KavoObj in front.
    if (engine->SetScriptSite(static_cast<script::IActiveScriptSite*>(this)) != S_OK ||
        engine->AddNamedItem(Bstr(u"KavoObj"), script::SCRIPTITEM_ISVISIBLE |
                                                   script::SCRIPTITEM_GLOBALMEMBERS) != S_OK ||
        parse->InitNew() != S_OK) {
        IgnoreFailure(engine->Close(), "the engine goes either way");
        return E_FAIL;
    }
    {
        // The lock covers only the storing and the check. Held through the run, it would block for
        // good when the script calls EndKavoScript, which takes the same mutex.
        std::lock_guard lock(engineMutex_);
        engine_ = engine;
        if (context_.stop->Stopped()) {
            IgnoreFailure(engine_->InterruptScriptThread(script::SCRIPTTHREADID_ALL, nullptr, 0),
                          "the stop flag ends the script's first call anyway");
        }
    }
    HRESULT hr = parse->ParseScriptText(script, Bstr(u"KavoObj"), nullptr, Bstr(), 0, 0, 0, nullptr,
                                        nullptr);
    if (hr == S_OK) {
        // By the rules of Active Scripting, the text parsed above runs when the engine leaves its
        // initial state, so this call lasts as long as the script's main code.
        hr = engine->SetScriptState(script::SCRIPTSTATE_CONNECTED) == S_OK ? S_OK : E_FAIL;
    } else {
        hr = E_FAIL;
    }
    IgnoreFailure(engine->Close(), "the engine goes either way");
    // engine_ is cleared under the lock so that a Stop on another thread finds either a live
    // reference or null.
    std::lock_guard lock(engineMutex_);
    engine_ = nullptr;
    return hr;
}

// Called by the script itself while RunScript is still waiting for the engine. RunScript later
// closes the engine once more and ignores the result of that.
HRESULT KavoScript::EndKavoScript() {
    context_.stop->Stop();
    std::lock_guard lock(engineMutex_);
    if (engine_) {
        IgnoreFailure(engine_->InterruptScriptThread(script::SCRIPTTHREADID_ALL, nullptr, 0),
                      "the engine goes either way");
        IgnoreFailure(engine_->Close(), "the engine goes either way");
    }
    return S_OK;
}

HRESULT KavoScript::Sleep(std::int32_t msec) {
    context_.stop->Wait(msec);  // a stop ends the script at its next call
    return S_OK;
}

// Loads the address in the given browser and polls until the page has been complete for more than
// 1200 ms, since a page may report complete and then load again. A time-out or a stop gives S_OK
// with a null document; a missing or unsuitable browser gives E_FAIL.
HRESULT KavoScript::OpenDocument(com::IDispatch* browser, Bstr url, std::int32_t timeout,
                                 com::IDispatch** document) {
    if (!document) {
        return com::E_POINTER;
    }
    *document = nullptr;
    com::ComPtr<browser::IWebBrowser2> web;
    if (!browser || browser->QueryInterface(browser::IWebBrowser2::iid,
                                            web.ReleaseAndGetVoidAddress()) != S_OK) {
        return E_FAIL;
    }
    IgnoreFailure(
        web->Navigate(url, com::Variant(), com::Variant(), com::Variant(), com::Variant()),
        "a refused address ends at the time-out without a document");
    QElapsedTimer started;
    started.start();
    QElapsedTimer stableSince;
    bool stable = false;
    while (!context_.stop->Stopped()) {
        VARIANT_BOOL busy = com::VARIANT_FALSE;
        if (web->get_Busy(&busy) == S_OK && busy == com::VARIANT_FALSE) {
            std::int32_t state = 0;
            IgnoreFailure(web->get_ReadyState(&state), "an unanswered state is not complete");
            if (state != browser::READYSTATE_COMPLETE) {
                stable = false;
            } else if (!stable) {
                stable = true;
                stableSince.start();
            } else if (stableSince.elapsed() > kStableMs) {
                IgnoreFailure(web->get_Document(document), "the script then gets no document");
                break;
            }
        }
        // Checked after the state, so even a time-out of 0 gets one look. With 500 the loop
        // normally ends near 600 ms, before the page can have been stable for 1200.
        if (started.elapsed() > timeout) {
            break;
        }
        context_.stop->Wait(kPollMs);  // the loop's condition sees a stop
    }
    return S_OK;
}

// Settings

HRESULT KavoScript::WriteIniNum(Bstr section, Bstr key, std::int32_t value) {
    // The script API answers S_OK whatever happens: a failure would end the script with an error.
    if (!profile::WriteInt(context_.settingsFile, Ansi(section), Ansi(key), value)) {
        NoteFailure("a script's setting could not be written");
    }
    return S_OK;
}

HRESULT KavoScript::WriteIniStr(Bstr section, Bstr key, Bstr value) {
    if (!profile::WriteString(context_.settingsFile, Ansi(section), Ansi(key), Ansi(value))) {
        NoteFailure("a script's setting could not be written");
    }
    return S_OK;
}

HRESULT KavoScript::ReadIniNum(Bstr section, Bstr key, std::int32_t def, std::int32_t* value) {
    *value = profile::GetInt(context_.settingsFile, Ansi(section), Ansi(key), def);
    return S_OK;
}

HRESULT KavoScript::ReadIniStr(Bstr section, Bstr key, Bstr def, Bstr* value) {
    *value = Wide(
        profile::GetString(context_.settingsFile, Ansi(section), Ansi(key), Ansi(def), kIniBuffer));
    return S_OK;
}

// Encoding

HRESULT KavoScript::EncodeString(Bstr src, VARIANT_BOOL utf, Bstr* dest) {
    *dest = Wide(EncodeScriptString(Ansi(src), IsTrue(utf)));
    return S_OK;
}

// As with the two other coding methods, the coder works on the ANSI bytes of the text, and its
// result is widened again for the script.
HRESULT KavoScript::EncodeString2(Bstr src, std::int32_t code, Bstr* dest) {
    *dest = Wide(EncodeScriptString2(Ansi(src), code));
    return S_OK;
}

HRESULT KavoScript::DecodeString(Bstr src, VARIANT_BOOL utf, Bstr* dest) {
    *dest = Wide(DecodeScriptString(Ansi(src), IsTrue(utf)));
    return S_OK;
}

// Download

HRESULT KavoScript::DownloadHtml(Bstr url, Bstr* html) {
    HtmlDownloadRequest request;
    request.url = url.ToUtf8();
    request.timeoutMs = context_.downloadTimeoutMs;
    request.cancel = &context_.stop->Flag();
    // A failed download and an empty page both reach the script as an empty string. The bytes are
    // read as ANSI text, whatever charset the page names.
    const std::optional<std::string> body = DownloadHtmlBody(request);
    *html = body ? Wide(*body) : Bstr();
    return S_OK;
}

// Login data

HRESULT KavoScript::LoginBox(Bstr section, VARIANT_BOOL* ok) {
    *ok = com::VARIANT_FALSE;
    const std::string name = Ansi(section);
    const LoginEntry entry = ReadLoginEntry(context_.passwordFile, name);
    LoginDialogValues values;
    if (!entry.userName.empty()) {
        values.userName = entry.userName;
        values.password = entry.password;
        values.savePassword = !entry.password.empty();
    }
    bool accepted = false;
    IgnoreFailure(OnHome([&] {
                      // The active window may only be asked for on the home thread, so it is
                      // looked up inside the work.
                      QWidget* owner = QApplication::activeWindow();
                      accepted = context_.loginDialog ? context_.loginDialog(owner, values)
                                                      : RunLoginDialog(owner, values);
                  }),
                  "a dialog that could not be shown counts as cancelled");
    if (!accepted) {
        return S_OK;
    }
    userName_ = values.userName;
    password_ = values.password;
    // The fields serve this run all the same.
    if (!WriteLoginEntry(context_.passwordFile, name, values.userName,
                         values.savePassword ? values.password : std::string())) {
        NoteFailure("the login data could not be saved");
    }
    *ok = com::VARIANT_TRUE;
    return S_OK;
}

// Needs both a user name and a password; otherwise the values set earlier in the run stay as they
// are and the script gets false.
HRESULT KavoScript::LoadLogindata(Bstr section, VARIANT_BOOL* ok) {
    const LoginEntry entry = ReadLoginEntry(context_.passwordFile, Ansi(section));
    if (entry.userName.empty() || entry.password.empty()) {
        *ok = com::VARIANT_FALSE;
        return S_OK;
    }
    userName_ = entry.userName;
    password_ = entry.password;
    *ok = com::VARIANT_TRUE;
    return S_OK;
}

// Writes the file only: the UserName and password properties keep their values until LoadLogindata
// or LoginBox sets them.
HRESULT KavoScript::SaveLogindata(Bstr section, Bstr userName, Bstr password) {
    if (!WriteLoginEntry(context_.passwordFile, Ansi(section), Ansi(userName), Ansi(password))) {
        NoteFailure("the login data could not be saved");
    }
    return S_OK;
}

HRESULT KavoScript::get_UserName(Bstr* userName) {
    *userName = Wide(userName_);
    return S_OK;
}

HRESULT KavoScript::get_Password(Bstr* password) {
    *password = Wide(password_);
    return S_OK;
}

// Temporary files. Text mode: a line break is written as CR LF and read back as LF.

KavoScript::TmpFile* KavoScript::FindTmp(std::int32_t fileNumber) {
    const auto it = files_.find(fileNumber);
    return it == files_.end() ? nullptr : &it->second;
}

// The checker chooses the name and this method opens it, emptying a file that is already there. A
// failure leaves the number at 0, which is not given to a file.
HRESULT KavoScript::OpenTmpFile(Bstr extension, std::int32_t* fileNumber) {
    *fileNumber = 0;
    com::ComPtr<com::IDispatch> checker;
    if (get_Checker(checker.GetAddressOf()) != S_OK) {
        return E_FAIL;
    }
    com::Variant name;
    if (com::CallMethod(checker.Get(), kavo::dispid::UpdateChecker::GetTmpFileName,
                        {com::Variant(extension)}, &name) != S_OK ||
        name.vt() != com::VT_BSTR || name.BstrValue().IsEmpty()) {
        return E_FAIL;
    }
    const std::string path = Ansi(name.BstrValue());
    // Binary mode, because WriteTmpFile and ReadTmpFile convert the line breaks themselves; the
    // plus allows both directions on one stream.
    std::FILE* file = std::fopen(text::AnsiToQString(path).toLocal8Bit().constData(), "w+b");
    if (!file) {
        return E_FAIL;
    }
    // The number of a closed file is not taken up again: after 1 and 2 are opened and 1 is closed,
    // the next is 3.
    while (files_.count(nextFile_) != 0 || nextFile_ == 0) {
        ++nextFile_;
    }
    *fileNumber = nextFile_++;
    files_[*fileNumber] = TmpFile{file, path, false};
    return S_OK;
}

// An unknown number is no error here, unlike in the other methods that take one. The entry goes
// together with the file, or the destructor would close it a second time.
HRESULT KavoScript::CloseTmpFile(std::int32_t fileNumber) {
    if (TmpFile* tmp = FindTmp(fileNumber)) {
        std::fclose(tmp->file);
        files_.erase(fileNumber);
    }
    return S_OK;
}

HRESULT KavoScript::WriteTmpFile(std::int32_t fileNumber, Bstr text) {
    TmpFile* tmp = FindTmp(fileNumber);
    if (!tmp) {
        return E_FAIL;
    }
    if (tmp->reading) {
        // C requires a seek between reading and writing on one stream; moving by 0 does that and
        // keeps the place.
        std::fseek(tmp->file, 0, SEEK_CUR);
        tmp->reading = false;
    }
    std::string bytes;
    for (const char c : Ansi(text)) {
        // The text a, LF, b is written as four bytes. A CR already before the LF is kept, giving
        // CR CR LF, which ReadTmpFile turns back into CR LF.
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), tmp->file);
    return S_OK;
}

// Gives one line with its LF, or what is left of a last line without one. At the end of the file
// the text is empty and the answer is still S_OK.
HRESULT KavoScript::ReadTmpFile(std::int32_t fileNumber, Bstr* text) {
    TmpFile* tmp = FindTmp(fileNumber);
    if (!tmp) {
        return E_FAIL;
    }
    if (!tmp->reading) {
        std::fseek(tmp->file, 0, SEEK_CUR);
        tmp->reading = true;
    }
    std::string line;
    int c = 0;
    // The limit counts one place for a terminator, so a line of 6000 bytes comes as 5119 and, at
    // the next call, the remaining 881.
    while (line.size() + 1 < kLineBuffer && (c = std::fgetc(tmp->file)) != EOF) {
        if (c == '\r') {
            const int next = std::fgetc(tmp->file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                // A CR not followed by LF is ordinary data, so the byte read ahead goes back for
                // the next turn.
                std::ungetc(next, tmp->file);
            }
        }
        line += static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    *text = Wide(line);
    return S_OK;
}

// feof turns true only after a read has met the end. When the last line ends in a line break, one
// more ReadTmpFile, which gives an empty text, is needed before this answers true; without the
// break it is true right after that line.
HRESULT KavoScript::IsTmpEOF(std::int32_t fileNumber, VARIANT_BOOL* atEnd) {
    TmpFile* tmp = FindTmp(fileNumber);
    if (!tmp) {
        return E_FAIL;
    }
    *atEnd = std::feof(tmp->file) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return S_OK;
}

HRESULT KavoScript::GetTmpFileName(std::int32_t fileNumber, Bstr* fileName) {
    TmpFile* tmp = FindTmp(fileNumber);
    if (!tmp) {
        return E_FAIL;
    }
    *fileName = Wide(tmp->path);
    return S_OK;
}

// The engine's site

HRESULT KavoScript::GetLCID(com::LCID*) {
    return com::E_NOTIMPL;
}

HRESULT KavoScript::GetItemInfo(const Bstr& name, std::uint32_t mask, com::IUnknown** item,
                                com::IUnknown** typeInfo) {
    if (name.Value() != u"KavoObj") {
        return com::TYPE_E_ELEMENTNOTFOUND;
    }
    // The object has several IUnknown bases, so the cast names the one meant. The reference is
    // added for the engine, which releases it when done.
    if ((mask & script::SCRIPTINFO_IUNKNOWN) && item) {
        *item = static_cast<IKavoScript*>(this);
        AddRef();
    }
    if ((mask & script::SCRIPTINFO_ITYPEINFO) && typeInfo) {
        *typeInfo = nullptr;
    }
    return S_OK;
}

HRESULT KavoScript::GetDocVersionString(Bstr*) {
    return com::E_NOTIMPL;
}
HRESULT KavoScript::OnScriptTerminate(const com::Variant*, const com::ExcepInfo*) {
    return S_OK;
}
HRESULT KavoScript::OnStateChange(script::ScriptState) {
    return S_OK;
}
HRESULT KavoScript::OnEnterScript() {
    return S_OK;
}
HRESULT KavoScript::OnLeaveScript() {
    return S_OK;
}

// Shows the error on the home thread and waits until the box is closed, so the script's thread
// stands still meanwhile. S_OK tells the engine that the error has been dealt with.
HRESULT KavoScript::OnScriptError(script::IActiveScriptError* error) {
    if (!error) {
        return S_OK;
    }
    std::uint32_t context = 0;
    std::uint32_t line = 0;
    std::int32_t column = 0;
    // What the error does not tell makes the "unknown error" message.
    IgnoreFailure(error->GetSourcePosition(&context, &line, &column), "line 0 is shown");
    com::ExcepInfo info;
    IgnoreFailure(error->GetExceptionInfo(&info), "no description is shown");
    // The text's line 0 is the file's line 2: the first line names the language.
    const long shown = static_cast<long>(line) + 2;
    const QString description = QString::fromUtf16(
        info.description.Value().data(), static_cast<qsizetype>(info.description.Length()));
    // The line number is filled in before the description, so a percent sign and digit within the
    // description are not taken for a placeholder.
    const QString message =
        description.isEmpty()
            ? QStringLiteral("%1行目で不明なエラーが発生しました。").arg(shown)
            : QStringLiteral("%1行目でエラー発生\n\n%2").arg(shown).arg(description);
    IgnoreFailure(OnHome([&] {
                      ui::MessageBoxService& boxes =
                          context_.messages ? *context_.messages : ui::GetMessageBoxService();
                      boxes.Show(OwnerWidget(), text::QStringToAnsi(message),
                                 text::QStringToAnsi(QString::fromUtf8(kScriptErrorCaption)),
                                 ui::MB_OK | ui::MB_ICONERROR);
                  }),
                  "with its window gone the script ends unannounced");
    return S_OK;
}

HRESULT KavoScript::GetWindow(std::intptr_t* window) {
    if (!window) {
        return com::E_POINTER;
    }
    *window = owner_;
    return S_OK;
}

// The owner is looked up anew on the home thread at each call, as the window may have closed since
// SetBrowser.
HRESULT KavoScript::EnableModeless(bool enable) {
    IgnoreFailure(OnHome([&] {
                      if (QWidget* owner = OwnerWidget()) {
                          owner->setEnabled(enable);
                      }
                  }),
                  "a window that is gone needs no enabling");
    return S_OK;
}

}  // namespace kavo::tovel
