#pragma once

// The classes Tovel.so's class factories make (DllGetClassObject): one creator a class id.
// The composition root (TovelParts.cpp) lists them; a class whose part gives no object of its
// own is made as an object that answers its dispatch interface and has no members.

#include <functional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace kavo::tovel {

struct TovelClassObject {
    com::GUID clsid;
    std::function<com::ComPtr<com::IUnknown>()> create;
};

std::vector<TovelClassObject> TovelClassObjects();

// An object answering IDispatch and the dispatch interface `iid`, without members of its own.
com::ComPtr<com::IUnknown> MakeMemberlessObject(const com::GUID& iid);

}  // namespace kavo::tovel
