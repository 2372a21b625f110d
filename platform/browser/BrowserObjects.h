#pragma once

namespace kavo::browser {

class BrowserProcess;

// What every window gets on the COM side: its browser object (made before the first navigation,
// so that sinks see every event), the address-bar search hooks as the registry lists them, and
// the bands and explorer bars registered for it.
void InstallBrowserObjects(BrowserProcess& process);

}  // namespace kavo::browser
