#pragma once

// The COM runtime between processes, over the user's session bus. Objects cross as references:
// the process that owns an object keeps it in an object table and answers calls on it; the
// other side gets a proxy whose calls become bus calls (IDispatch, IEnumString and the two
// connection-point interfaces are carried natively; typed vtable interfaces are built by proxy
// factories over the remote IDispatch). A call that waits keeps serving incoming calls and
// events, so a server may call back into a client's sink while that client waits in a call.
// Events fired to a sink of another process are posted (see EventLimits).
// When a process leaves the bus, everything it held in other processes is released.
//
// Threads: incoming calls are served on the thread of the application object's event loop
// (which must exist before the first use). Proxies may be called from any thread; a call from
// another thread blocks until its reply without serving anything, and so does a call made while
// the event-loop thread already waits for one (waits never nest more than one loop deep). An object
// held for another process is held once per process (however many proxies that process has made of
// it).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"

namespace kavo::combus {

// An object's owner has left the bus (or released it): the proxy can no longer reach it.
inline constexpr com::HRESULT RPC_E_DISCONNECTED = com::MakeHresult(0x80010108);
// A bus call failed or its reply could not be read.
inline constexpr com::HRESULT RPC_E_CALL_FAILED = com::MakeHresult(0x80010002);
// The value cannot be carried to another process (a type the transport does not marshal).
inline constexpr com::HRESULT RPC_E_INVALID_DATA = com::MakeHresult(0x8001010F);
// Another process already serves the class (owns its bus name).
inline constexpr com::HRESULT CO_E_BUS_NAME_TAKEN = com::MakeHresult(0x80080010);
// No session bus to talk on.
inline constexpr com::HRESULT CO_E_NO_SESSION_BUS = com::MakeHresult(0x80080011);

// The well-known bus name under which a local server serves a class:
// "org.kavo.Com.CC4D2A8715E3F4B098A610F2E9B7C3D14" ("C" and the 32 hex digits of the class id,
// upper case, in the order of its text form).
std::string ClassBusName(const com::GUID& clsid);

// How long a call waits for its reply; the default waits as long as the peer lives (a peer that
// leaves the bus fails the call at once). A timed-out call answers RPC_E_CALL_FAILED. A process
// that serves classes (LocalServer) waits kServerCallTimeoutMs for its clients instead.
inline constexpr int kWaitForever = 0x7FFFFFFF;
inline constexpr int kServerCallTimeoutMs = 5000;
void SetCallTimeout(int milliseconds);

// Events to sinks of other processes are posted, never waited for: each sink has one ordered
// queue; a sink whose queue overflows or that leaves an event unanswered too long is dropped
// (its connection ended, as when its process leaves the bus).
struct EventLimits {
    int silenceMs = 10000;         // an event unanswered this long drops its sink
    std::size_t maxQueued = 4096;  // events of one sink waiting beyond those on the bus
    std::size_t onTheBus = 16;     // events of one sink sent and not yet answered
};
void SetEventLimits(const EventLimits& limits);

// The session bus this process talks on (for tests that need the bus address or their own
// names); false when there is none (or no application object yet).
bool HaveSessionBus();

// Client side: makes CoCreateInstance/CoGetClassObject with CLSCTX_LOCAL_SERVER reach local
// servers over the bus (through com::SetLocalServerActivator). For a class whose bus name nobody
// owns, the program named by LocalServer32 is started with "-Embedding" (argv, no shell; the
// whole value is the program path, spaces included, unless it starts with a double quote: then
// the path is what stands between the quotes) and the name is waited for at most startTimeoutMs,
// incoming calls being served meanwhile (CO_E_SERVER_EXEC_FAILURE when the program cannot be
// started or the name does not come). Then the server's class object makes the instance, which
// arrives as a proxy and is asked for the requested interface (E_NOINTERFACE when the object
// lacks it or no proxy for that typed interface is registered). CO_E_NO_SESSION_BUS without a
// bus. Call on the thread that runs the event loop; calling again replaces the options.
struct ActivatorOptions {
    int startTimeoutMs = 10000;
};
void InstallLocalServerActivator(ActivatorOptions options = {});
// The program LocalServer32's value names (see above).
std::string LocalServerProgram(const std::string& serverCommand);

// Typed interfaces across processes. A factory wraps the remote object's IDispatch in an object
// implementing iid (by dispatch identifiers; DispatchProxy.h helps) and returns the pointer to
// hand out as iid, with one reference. A proxy asked for iid asks the owner whether the object
// answers it, then calls the factory. Registering an iid again replaces its factory.
using InterfaceProxyFactory = std::function<com::IUnknown*(const com::ComPtr<com::IDispatch>&)>;
void RegisterInterfaceProxy(const com::GUID& iid, InterfaceProxyFactory factory);
// A dispatch-only interface (an event interface): a proxy answers it with its IDispatch when
// the remote object answers it. The event interface of a connection point needs no registration:
// a sink passed to Advise answers the point's interface.
void RegisterDispatchInterface(const com::GUID& iid);

// True when object is a proxy for an object of another process.
bool IsRemoteObject(com::IUnknown* object);

// What this process's object table holds for other processes, for tests and diagnostics.
struct TableStats {
    std::size_t objects = 0;     // local objects referenced from other processes
    std::size_t peers = 0;       // processes holding references here
    std::size_t references = 0;  // references held, summed over objects and peers
    std::size_t proxies = 0;     // live proxies of other processes' objects
    std::size_t events = 0;      // events queued or on the bus for sinks of other processes
};
TableStats ObjectTableStats();

}  // namespace kavo::combus
