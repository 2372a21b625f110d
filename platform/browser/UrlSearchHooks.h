#pragma once

#include <QString>
#include <vector>

#include "platform/com/Guid.h"

namespace kavo::browser {

// The address-bar search hooks: what the user types that is not an address goes to the hooks
// registered under HKEY_CURRENT_USER "...\Internet Explorer\UrlSearchHooks" (value names are
// class ids), in registry order, through IURLSearchHook::Translate. The browser's own default
// hook (CLSID_DefaultSearchHook) searches with `defaultSearch` (%1 is the escaped text).
class UrlSearchHooks {
  public:
    // The hooks as the registry lists them now (read once per window, as the old browser did
    // at its start).
    static UrlSearchHooks FromRegistry(QString defaultSearch);
    UrlSearchHooks(std::vector<com::GUID> hooks, QString defaultSearch);

    // The address for typed text: the first hook that answers S_OK (or E_ABORT) gives it; a hook
    // that answers S_FALSE changes the text for the hooks after it; any other answer passes the
    // text on. Empty when no hook translated it.
    QString Translate(const QString& typed) const;

    const std::vector<com::GUID>& Hooks() const { return hooks_; }

    // The size of the buffer a hook gets, in characters (the longest address the browser takes).
    static constexpr std::uint32_t kBufferSize = 2084;

  private:
    std::vector<com::GUID> hooks_;
    QString defaultSearch_;
};

}  // namespace kavo::browser
