// The checker's IOskelControl members: single items for terminal clients.
#include <algorithm>

#include "platform/inet/Url.h"
#include "platform/text/AnsiText.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/UpdateChecker.h"

namespace kavo::engine {

using com::Bstr;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

HRESULT UpdateChecker::AddItem(const Bstr& url, const Bstr& name) {
    const std::string target = text::WideToAnsi(url.Value());
    const std::optional<inet::UrlParts> parts = inet::CrackUrl(target);
    const bool https = parts && parts->scheme == "https";
    if (!parts || (parts->scheme != "http" && !https) || parts->host.empty()) {
        return com::E_INVALIDARG;
    }
    if (https && !context_.settings.values().checkHttps) {
        return OSKEL_E_HTTPS_OFF;
    }
    if (Window().IsSettingsWindowShown()) {
        return S_FALSE;
    }
    TargetItemRef item = MakeTargetItem();
    item->targetUrl = target;
    item->name = name.IsEmpty() ? target : text::WideToAnsi(name.Value());
    context_.items.Append(item);
    context_.items.SetItemsDirty();
    return S_OK;
}

HRESULT UpdateChecker::RemoveItem(const Bstr& name) {
    if (Window().IsSettingsWindowShown()) {
        return S_FALSE;
    }
    const TargetItemRef item = FindByName(text::WideToAnsi(name.Value()));
    if (!item || !context_.items.Remove(item.get())) {
        return S_FALSE;
    }
    // A check running on it keeps its own reference and ends on an item no list holds.
    context_.items.SetItemsDirty();
    return S_OK;
}

HRESULT UpdateChecker::OpenItem(const Bstr& name, Bstr* url) {
    if (!url) {
        return com::E_POINTER;
    }
    *url = Bstr();
    const TargetItemRef item = FindByName(text::WideToAnsi(name.Value()));
    if (!item) {
        return S_FALSE;
    }
    // The page is opened at its open URL, but it is the target URL whose copy the user sees.
    const std::string open = item->UrlToOpen();
    MarkOpened(item->targetUrl);
    *url = Bstr(text::AnsiToWide(open));
    return S_OK;
}

HRESULT UpdateChecker::get_ItemReasons(Bstr* out) {
    if (!out) {
        return com::E_POINTER;
    }
    std::string lines;
    for (const TargetItemRef& item : context_.items) {
        std::string reasonText = ReasonText(item->reason);
        std::replace_if(
            reasonText.begin(), reasonText.end(),
            [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        lines += std::string(ReasonKey(item->reason.kind)) + '\t' + reasonText + '\n';
    }
    *out = Bstr(text::AnsiToWide(lines));
    return S_OK;
}

}  // namespace kavo::engine
