#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace kavo::com {

// An enumerator of strings. Next hands out each string as a CoTaskMemAlloc'ed, null-terminated
// UTF-16 copy that the caller frees with CoTaskMemFree.
class IEnumString : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{00000101-0000-0000-C000-000000000046}");

    // S_OK when count strings were fetched, S_FALSE when fewer were left.
    [[nodiscard]] virtual HRESULT Next(std::uint32_t count, char16_t** strings,
                                       std::uint32_t* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(std::uint32_t count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumString** out) = 0;

  protected:
    ~IEnumString() = default;
};

// An IEnumString over a fixed list of strings; Clone starts over at the first one.
[[nodiscard]] HRESULT MakeStringEnumerator(std::shared_ptr<const std::vector<std::u16string>> words,
                                           IEnumString** out);

}  // namespace kavo::com
