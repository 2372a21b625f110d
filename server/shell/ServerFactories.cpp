/*
 * Implements the two class objects: one hands out a single object built in its constructor, the
 * other makes a new object for each request. Both clear the out pointer before any later check can
 * fail, refuse aggregation, and report to the shared server lifetime only once the client holds an
 * interface.
 */
#include "server/shell/ServerFactories.h"

#include <memory>

namespace kavo::shell {

using com::HRESULT;

SingleInstanceFactory::SingleInstanceFactory(ServerLifetime& lifetime, const Builder& build)
    : lifetime_(lifetime) {
    buildResult_ = build(std::addressof(object_));
    // A build that claims success without an object becomes a failure, so a good result means
    // there was one.
    if (com::SUCCEEDED(buildResult_) && !object_) {
        buildResult_ = com::E_UNEXPECTED;
    }
    if (com::FAILED(buildResult_)) {
        object_ = nullptr;
    }
}

HRESULT SingleInstanceFactory::CreateInstance(com::IUnknown* outer, const com::GUID& iid,
                                              void** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    if (com::FAILED(buildResult_)) {
        return buildResult_;
    }
    // Reached after a good build only once ReleaseObject has dropped the object.
    if (!object_) {
        return com::E_UNEXPECTED;
    }
    const HRESULT hr = object_->QueryInterface(iid, out);
    if (com::SUCCEEDED(hr)) {
        lifetime_.ObjectMade();
    }
    return hr;
}

HRESULT SingleInstanceFactory::LockServer(bool lock) {
    lock ? lifetime_.Lock() : lifetime_.Unlock();
    return com::S_OK;
}

void SingleInstanceFactory::ReleaseObject() {
    object_ = nullptr;
}

HRESULT ObjectFactory::CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    // An empty creator and one that returns null are answered alike.
    com::ComPtr<com::IUnknown> object = create_ ? create_() : nullptr;
    if (!object) {
        return com::E_OUTOFMEMORY;
    }
    const HRESULT hr = object->QueryInterface(iid, out);
    if (com::SUCCEEDED(hr)) {
        lifetime_.ObjectMade();
    }
    return hr;
}

HRESULT ObjectFactory::LockServer(bool lock) {
    lock ? lifetime_.Lock() : lifetime_.Unlock();
    return com::S_OK;
}

}  // namespace kavo::shell
