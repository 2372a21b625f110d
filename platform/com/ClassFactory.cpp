/*
 * Makes objects through a supplied creation function and answers requests for a module's class
 * object, while server locks go to the module's shared count.
 */
#include "platform/com/ClassFactory.h"

namespace kavo::com {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const GUID& iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    // A missing creator and one that returns null end alike, in E_OUTOFMEMORY.
    ComPtr<IUnknown> object = create_ ? create_() : nullptr;
    if (!object) {
        return E_OUTOFMEMORY;
    }
    // The local reference goes on return, so only the one taken here keeps the object alive.
    return object->QueryInterface(iid, out);
}

HRESULT ClassFactory::LockServer(bool lock) {
    if (lock) {
        module_.Lock();
    } else {
        module_.Unlock();
    }
    return S_OK;
}

HRESULT GetClassObjectFor(const GUID& clsid, const GUID& classId, IClassFactory* factory,
                          const GUID& iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (clsid != classId || !factory) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory->QueryInterface(iid, out);
}

}  // namespace kavo::com
