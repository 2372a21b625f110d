#include "toolbar/search/KavoSearchHook.h"

#include <algorithm>

#include "common/UserFolder.h"
#include "interfaces/OskelLib.h"
#include "platform/com/Activation.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "toolbar/band/CheckerConnection.h"
#include "toolbar/search/SearchEngineList.h"
#include "toolbar/search/SearchQuery.h"

namespace kavo::search {
namespace {

// The address-bar lookup shows no message; a box service that is never asked anything.
class SilentMessages final : public ui::MessageBoxService {
  public:
    int Show(QWidget*, const std::string&, const std::string&, unsigned flags) override {
        return ui::DismissAnswer(flags);
    }
};

// Copies `text` and its terminating zero into `buffer` when it fits in `size` characters.
bool CopyInto(const std::u16string& text, char16_t* buffer, std::uint32_t size) {
    if (text.size() >= size) {
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return true;
}

}  // namespace

SearchHookContext DefaultSearchHookContext() {
    SearchHookContext context;
    context.checker = []() -> com::ComPtr<IUpdateChecker> {
        tovel::PrepareCheckerActivation();
        com::ComPtr<IUpdateChecker> checker;
        if (com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_ALL, &checker) != com::S_OK) {
            return nullptr;
        }
        return checker;
    };
    context.engineFile = tovel::TovelUserFolder().Folder() / "SearchEngine.xml";
    context.defaultAddress = DefaultAddressBarAddress();
    return context;
}

com::ComPtr<com::IUnknown> KavoSearchHook::Create() {
    com::ComPtr<KavoSearchHook> hook =
        com::MakeComObject<KavoSearchHook>(DefaultSearchHookContext());
    return com::ComPtr<com::IUnknown>(static_cast<browser::IURLSearchHook*>(hook.Get()));
}

com::HRESULT KavoSearchHook::Translate(char16_t* buffer, std::uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return com::E_INVALIDARG;
    }
    // The typed text ends at its zero, and never beyond the buffer.
    const std::u16string typed(buffer, std::find(buffer, buffer + size, u'\0'));

    // Held only for this call: released on every path.
    const com::ComPtr<IUpdateChecker> checker =
        context_.checker ? context_.checker() : com::ComPtr<IUpdateChecker>();
    if (!checker) {
        return com::E_FAIL;
    }
    com::Bstr itemUrl;
    if (checker->get_ItemOpenUrl(com::Bstr(typed), &itemUrl) == com::S_OK) {
        return CopyInto(itemUrl.Value(), buffer, size) ? com::S_OK : com::S_FALSE;
    }

    SilentMessages silent;
    const SearchEngineFile file(context_.engineFile, silent, context_.defaultAddress);
    const std::string address = AddressBarSearchAddress(file, text::WideToAnsi(typed));
    return CopyInto(text::AnsiToWide(address), buffer, size) ? com::S_OK : com::E_FAIL;
}

}  // namespace kavo::search
