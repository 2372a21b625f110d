#pragma once

// The classes of the test band library (test_browser_band), and how it reports to the tests:
// every call it gets is appended to the application's property kTestBandLog as "<who>: <what>".

#include "platform/com/Guid.h"

namespace kavo::test {

inline constexpr com::GUID kTestBandClsid = com::MakeGuid("{6B0E51D2-4A47-4C3B-9D0E-1F2A3B4C5D61}");
inline constexpr com::GUID kTestBarClsid = com::MakeGuid("{6B0E51D2-4A47-4C3B-9D0E-1F2A3B4C5D62}");
inline constexpr com::GUID kTestHookClsid = com::MakeGuid("{6B0E51D2-4A47-4C3B-9D0E-1F2A3B4C5D63}");
// A toolbar band that refuses every site (logs as "refuser").
inline constexpr com::GUID kRefusingBandClsid =
    com::MakeGuid("{6B0E51D2-4A47-4C3B-9D0E-1F2A3B4C5D64}");

inline constexpr const char* kTestBandLog = "kavoTestBandLog";
// The address prefix the test hook answers with (a QString property of the application); the
// hook gives "<prefix><escaped text>", and passes on texts that begin with "pass".
inline constexpr const char* kTestHookPrefix = "kavoTestHookPrefix";
// The window class of the band's and the bar's own window.
inline constexpr const char* kTestBandWindowClass = "TestBandWindow";
// The bar's kept height, written by the library's registration.
inline constexpr int kTestBarHeight = 90;

}  // namespace kavo::test
