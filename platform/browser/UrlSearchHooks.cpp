/*
 * Turns text typed into the address bar into an address by asking the registered search hooks in
 * turn. FromRegistry reads their class ids, and Translate creates a hook's COM object for the one
 * call, passing the text in a buffer that the hook rewrites in place. A text changed by one hook
 * is what the next one gets.
 */
#include "platform/browser/UrlSearchHooks.h"

#include <QUrl>
#include <algorithm>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/Activation.h"
#include "platform/registry/Registry.h"

namespace kavo::browser {

namespace {

const char kHooksKey[] = "Software\\Microsoft\\Internet Explorer\\UrlSearchHooks";

}  // namespace

UrlSearchHooks UrlSearchHooks::FromRegistry(QString defaultSearch) {
    std::vector<com::GUID> hooks;
    const registry::Key key = registry::Key::Open(registry::Hive::CurrentUser, kHooksKey);
    for (const std::string& name : key.ValueNames()) {
        if (const std::optional<com::GUID> clsid = com::GuidFromString(name)) {
            hooks.push_back(*clsid);
        }
    }
    return UrlSearchHooks(std::move(hooks), std::move(defaultSearch));
}

UrlSearchHooks::UrlSearchHooks(std::vector<com::GUID> hooks, QString defaultSearch)
    : hooks_(std::move(hooks)), defaultSearch_(std::move(defaultSearch)) {}

QString UrlSearchHooks::Translate(const QString& typed) const {
    QString text = typed;
    for (const com::GUID& clsid : hooks_) {
        // The default hook needs no COM object and ends the search: hooks listed after it are not
        // asked.
        if (clsid == CLSID_DefaultSearchHook) {
            return defaultSearch_.arg(QString::fromLatin1(QUrl::toPercentEncoding(text)));
        }
        // At most 2083 characters, so that the terminating null fits into the 2084 of the buffer;
        // a longer text skips the hook.
        if (static_cast<std::uint32_t>(text.size()) >= kBufferSize) {
            continue;
        }
        com::ComPtr<IURLSearchHook> hook;
        if (com::CoCreateInstance(clsid, com::CLSCTX_INPROC_SERVER, &hook) != com::S_OK) {
            continue;
        }
        std::u16string buffer(kBufferSize, u'\0');
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), buffer.begin());
        const com::HRESULT hr = hook->Translate(buffer.data(), kBufferSize);
        buffer.back() = u'\0';  // a hook that filled the whole buffer still ends in time
        const QString answer = QString::fromUtf16(buffer.c_str());
        if (hr == com::S_OK || hr == com::E_ABORT) {
            return answer;
        }
        if (hr == com::S_FALSE && !answer.isEmpty()) {
            text = answer;
        }
    }
    // Text changed by S_FALSE answers alone still counts as a translation.
    return text == typed ? QString() : text;
}

}  // namespace kavo::browser
