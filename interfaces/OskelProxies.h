#pragma once

// Typed proxies of the Oskel server's interfaces for clients in other processes: with them
// registered, a proxy that platform/combus hands out answers IUpdateChecker, IOskelControl,
// IUpdateItem and IUpdateItemCollection (when the remote object does), and _IUpdateCheckerEvents
// for sinks, so C++ clients call the vtable interfaces as they would in-process. IEnumString needs
// none.
//
//   combus::InstallLocalServerActivator();
//   RegisterOskelProxies();
//   ComPtr<IUpdateChecker> checker;
//   CoCreateInstance(CLSID_UpdateChecker, CLSCTX_ALL, &checker);
//
// A server registers them too, so that objects clients pass in (an IUpdateItem given to
// IUpdateItemCollection::Add) answer their interfaces there.

#include "interfaces/IOskelControl.h"
#include "interfaces/IUpdateChecker.h"
#include "interfaces/IUpdateItem.h"
#include "interfaces/IUpdateItemCollection.h"
#include "platform/com/ComPtr.h"

namespace kavo {

// Registers the proxy factories with platform/combus; calling again changes nothing.
void RegisterOskelProxies();

// The typed proxies over an IDispatch (remote or not), for tests and for callers that hold a
// late-bound object of these classes; each call is one Invoke by dispatch identifier.
com::ComPtr<IUpdateChecker> MakeUpdateCheckerProxy(const com::ComPtr<com::IDispatch>& remote);
// The checker's IOskelControl members, over its IDispatch.
com::ComPtr<IOskelControl> MakeOskelControlProxy(const com::ComPtr<com::IDispatch>& checker);
com::ComPtr<IUpdateItem> MakeUpdateItemProxy(const com::ComPtr<com::IDispatch>& remote);
com::ComPtr<IUpdateItemCollection> MakeUpdateItemCollectionProxy(
    const com::ComPtr<com::IDispatch>& remote);

}  // namespace kavo
