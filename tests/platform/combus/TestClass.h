#pragma once

// The class that the bus test server serves, as its clients know it: one object shared by
// every client (as the checker is).

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

namespace kavo::combus::test {

inline constexpr com::CLSID CLSID_BusTest = com::MakeGuid("{3D6F1A20-8B4C-4E75-9A0D-6C21F0B8E417}");
// Served by the test server too: stand-ins of the item classes (FakeItems.h) under the suite's
// class ids, for the typed proxies.
inline constexpr com::GUID DIID_BusTestEvents =
    com::MakeGuid("{8E2B7C51-0A93-4F6D-B1E4-27C5D90A3F68}");

// The server exits with this code when another process serves the class already.
inline constexpr int kExitNameTaken = 3;

namespace dispid::BusTest {
inline constexpr com::DISPID Echo = 1;          // (any) -> the same value
inline constexpr com::DISPID Swap = 2;          // (byref a, byref b): swaps them
inline constexpr com::DISPID Fail = 3;          // raises "broken member" from "BusTest"
inline constexpr com::DISPID NewChild = 4;      // (name) -> a child object with Name
inline constexpr com::DISPID History = 5;       // (count) -> IEnumString of "w0".."w<count-1>"
inline constexpr com::DISPID Fire = 6;          // (id, param): event OnEvent(id, param)
inline constexpr com::DISPID ModuleCount = 7;   // live objects plus server locks
inline constexpr com::DISPID Clients = 8;       // client processes holding something
inline constexpr com::DISPID CallBack = 9;      // (object, text) -> object.Method1(text)
inline constexpr com::DISPID Record = 10;       // (text): appended to Log
inline constexpr com::DISPID Log = 11;          // the records, joined by ","
inline constexpr com::DISPID IsSelf = 12;       // (object) -> whether it is this object
inline constexpr com::DISPID Args = 13;         // the server's command line, joined by " "
inline constexpr com::DISPID Quit = 14;         // ends the server after the reply
inline constexpr com::DISPID Sinks = 15;        // connected sinks
inline constexpr com::DISPID Keep = 16;         // (object): held by the server
inline constexpr com::DISPID CallKept = 17;     // -> HRESULT of kept.Method1("kept")
inline constexpr com::DISPID NewItems = 18;     // (count) -> IUpdateItemCollection of items
inline constexpr com::DISPID ClientsGone = 19;  // client-gone notifications so far
inline constexpr com::DISPID Changes = 20;      // references-changed notifications so far
inline constexpr com::DISPID Pause = 21;        // (ms): answers after that long, serving meanwhile
}  // namespace dispid::BusTest

namespace dispid::BusTestEvents {
inline constexpr com::DISPID OnEvent = 1;  // (id, param)
}

}  // namespace kavo::combus::test
