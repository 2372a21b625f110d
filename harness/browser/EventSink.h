#pragma once

// A dispatch sink for one event interface that hands every Invoke to a function; used by the
// test band library and by the tests themselves.

#include "platform/com/FunctionEventSink.h"

namespace kavo::test {

using EventSink = com::FunctionEventSink;

// The value an argument refers to (by-reference arguments followed).
inline com::Variant* Target(com::Variant* arg) {
    return arg->IsByRef() ? arg->RefValue() : arg;
}

}  // namespace kavo::test
