/*
 * Enumerates a shared, read-only list of strings through a cursor. Next copies words out and moves
 * the cursor, Skip moves it without copying, and Reset returns it to the start. Clones share the
 * list but keep their own cursor, so moving one leaves the others alone.
 */
#include "platform/com/EnumString.h"

#include <algorithm>
#include <new>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"

namespace kavo::com {
namespace {

class StringEnumerator final : public ComObject<IEnumString> {
  public:
    explicit StringEnumerator(std::shared_ptr<const std::vector<std::u16string>> words)
        : words_(std::move(words)) {}

    HRESULT Next(std::uint32_t count, char16_t** strings, std::uint32_t* fetched) override {
        if (!strings || !fetched) {
            return E_POINTER;
        }
        *fetched = 0;
        // The cursor never passes the end of the list, so this subtraction cannot wrap. With three
        // words and the cursor at 2, a request for 5 yields one string and S_FALSE.
        const std::size_t left = words_->size() - position_;
        const std::size_t n = std::min<std::size_t>(count, left);
        for (std::size_t i = 0; i < n; ++i) {
            strings[i] = CoTaskMemDup((*words_)[position_ + i]);
            if (!strings[i]) {
                // All or nothing: earlier copies are freed and the cursor has not moved yet, so
                // the same call can be repeated.
                for (std::size_t j = 0; j < i; ++j) {
                    CoTaskMemFree(strings[j]);
                    strings[j] = nullptr;
                }
                return E_OUTOFMEMORY;
            }
        }
        position_ += n;
        *fetched = static_cast<std::uint32_t>(n);
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(std::uint32_t count) override {
        if (words_->size() - position_ < count) {
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }

    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumString** out) override { return MakeStringEnumerator(words_, out); }

  private:
    ~StringEnumerator() override = default;

    std::shared_ptr<const std::vector<std::u16string>> words_;
    std::size_t position_ = 0;
};

}  // namespace

HRESULT MakeStringEnumerator(std::shared_ptr<const std::vector<std::u16string>> words,
                             IEnumString** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    StringEnumerator* e = new (std::nothrow) StringEnumerator(std::move(words));
    if (!e) {
        return E_OUTOFMEMORY;
    }
    *out = e;
    return S_OK;
}

}  // namespace kavo::com
