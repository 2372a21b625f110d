#pragma once

#include <optional>

namespace kavo::inet {

// Whether the machine has a way to the network: some interface other than loopback is up and
// has an IPv4 or IPv6 address. Tests decide the answer with SetConnectedOverride or with the
// environment variable KAVO_CONNECTED ("0" or "1"), read at every call; the setter wins.
[[nodiscard]] bool IsConnected();

// The answer a test decided (override or environment), if any; IsConnected gives it first.
[[nodiscard]] std::optional<bool> DecidedConnectedAnswer();

// Process-wide answer for IsConnected; nullopt goes back to the environment / the real answer.
void SetConnectedOverride(std::optional<bool> connected);

}  // namespace kavo::inet
