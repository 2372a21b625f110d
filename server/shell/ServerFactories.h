#pragma once

#include <functional>

#include "platform/com/ClassFactory.h"
#include "server/shell/ServerLifetime.h"

namespace kavo::shell {

// The class object of a class with one object per server process: the object is built when the
// factory is made, and every CreateInstance hands out that same object. A build that failed is
// answered with its failure code. LockServer locks the server.
class SingleInstanceFactory final : public com::ComObject<com::IClassFactory> {
  public:
    // Builds the object: its IUnknown (one reference) or a failure code.
    using Builder = std::function<com::HRESULT(com::ComPtr<com::IUnknown>* object)>;

    SingleInstanceFactory(ServerLifetime& lifetime, const Builder& build);

    com::HRESULT CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** out) override;
    com::HRESULT LockServer(bool lock) override;

    com::IUnknown* Object() const { return object_.Get(); }
    com::HRESULT BuildResult() const { return buildResult_; }
    // Drops the object (the server's end); later requests fail with E_UNEXPECTED.
    void ReleaseObject();

  private:
    ~SingleInstanceFactory() override = default;

    ServerLifetime& lifetime_;
    com::ComPtr<com::IUnknown> object_;
    com::HRESULT buildResult_ = com::S_OK;
};

// The class object of an ordinary class: a new object per request, made by `create`.
class ObjectFactory final : public com::ComObject<com::IClassFactory> {
  public:
    using Creator = std::function<com::ComPtr<com::IUnknown>()>;

    ObjectFactory(ServerLifetime& lifetime, Creator create)
        : lifetime_(lifetime), create_(std::move(create)) {}

    com::HRESULT CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** out) override;
    com::HRESULT LockServer(bool lock) override;

  private:
    ~ObjectFactory() override = default;

    ServerLifetime& lifetime_;
    Creator create_;
};

}  // namespace kavo::shell
