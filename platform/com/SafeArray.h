#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kavo::com {

// A one-dimensional automation array of bytes (VT_ARRAY | VT_UI1), lower bound 0: a POST body or
// a downloaded document. A value type: copies copy the bytes.
class SafeArray {
  public:
    SafeArray() = default;
    explicit SafeArray(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    static SafeArray FromBytes(std::string_view bytes) {
        return SafeArray(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    std::int32_t LowerBound() const { return 0; }
    std::int32_t UpperBound() const { return static_cast<std::int32_t>(bytes_.size()) - 1; }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    std::string_view View() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

    friend bool operator==(const SafeArray&, const SafeArray&) = default;

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kavo::com
