#pragma once

namespace kavo {

// Drops the result of a best-effort call whose failure leaves the caller nothing to do: a release
// or a disconnect on the way out, a notification nobody waits for, an answer already given another
// way. `why` says at the call why that is, so the reader sees a decision rather than a slip.
template <typename Result>
constexpr void IgnoreFailure(const Result& /*result*/, const char* /*why*/) noexcept {}

}  // namespace kavo
