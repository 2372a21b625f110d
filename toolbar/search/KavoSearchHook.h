#pragma once

// KavoSearchHook: the address-bar search hook. The browser hands it text typed into its address
// bar that is no address; the name of a watched page becomes that page's address, anything else
// a search address from the user's engine list (a one-letter key and a space pick the engine).

#include <filesystem>
#include <functional>
#include <string>

#include "interfaces/IUpdateChecker.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/PlainDispatch.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::search {

// The class's own dispatch interface; it has no members.
class IKavoSearchHook : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{E7B1F45A-0C93-4D28-B6E5-29F8C3A17D04}");

  protected:
    ~IKavoSearchHook() = default;
};

struct SearchHookContext {
    // The update checker, made afresh for every translation; null when it cannot be reached.
    std::function<com::ComPtr<IUpdateChecker>()> checker;
    // "SearchEngine.xml" to read; read afresh for every translation.
    std::filesystem::path engineFile;
    // The address searched when the list has no usable engine ("#WORD#" marks the words).
    std::string defaultAddress;
};

// The context of the library: Oskel's checker through COM and the per-user engine list.
SearchHookContext DefaultSearchHookContext();

class KavoSearchHook final : public com::PlainDispatch<IKavoSearchHook, browser::IURLSearchHook> {
  public:
    explicit KavoSearchHook(SearchHookContext context) : context_(std::move(context)) {}

    // The class object's creator: a hook with the library's context.
    static com::ComPtr<com::IUnknown> Create();

    // S_OK: `buffer` holds the address to open. S_FALSE: the item's address does not fit.
    // E_FAIL: no checker, or the search address does not fit. The buffer is left as it was
    // unless the answer is S_OK.
    com::HRESULT Translate(char16_t* buffer, std::uint32_t size) override;

    com::HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        return com::DISP_E_MEMBERNOTFOUND;
    }

  private:
    ~KavoSearchHook() override = default;

    SearchHookContext context_;
    com::ModuleLock lock_{tovel::TovelModule()};
};

}  // namespace kavo::search
