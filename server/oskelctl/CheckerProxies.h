#pragma once

namespace kavo::oskelctl {

// Registers the typed proxies of IUpdateChecker, IUpdateItemCollection and IUpdateItem with the
// bus transport (and the checker's event interface as a dispatch-only one), so that the
// checker of the Oskel process can be used through those interfaces from this process. Once per
// process; later calls do nothing.
void RegisterCheckerProxies();

}  // namespace kavo::oskelctl
