#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/com/ComObject.h"
#include "platform/com/IgnoreFailure.h"

namespace kavo::com {

// Makes the objects of one class; what DllGetClassObject and CoRegisterClassObject hand out.
class IClassFactory : public IUnknown {
  public:
    using Base = IUnknown;
    static constexpr GUID iid = MakeGuid("{00000001-0000-0000-C000-000000000046}");

    // outer must be null (CLASS_E_NOAGGREGATION): no class of the suite aggregates.
    [[nodiscard]] virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// The count of live objects and locks of one module (a library or a server program):
// DllCanUnloadNow answers S_OK only at zero, a local server ends some time after it.
class ModuleCount {
  public:
    void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
    // Returns the count left; an unlock without a lock leaves the count at zero.
    long Unlock() {
        long current = count_.load(std::memory_order_relaxed);
        while (current > 0 &&
               !count_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
        }
        return current > 0 ? current - 1 : 0;
    }
    long Count() const { return count_.load(std::memory_order_acquire); }
    HRESULT CanUnloadNow() const { return Count() == 0 ? S_OK : S_FALSE; }

  private:
    std::atomic<long> count_{0};
};

// One lock on a module for as long as it lives; a member of each object of the module.
class ModuleLock {
  public:
    explicit ModuleLock(ModuleCount& module) : module_(module) { module_.Lock(); }
    ~ModuleLock() { module_.Unlock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

  private:
    ModuleCount& module_;
};

// A class factory over a creation function; LockServer counts on the module.
//
//   auto factory = MakeComObject<ClassFactory>(module, [] { return MakeObject<KavoScript>(); });
class ClassFactory final : public ComObject<IClassFactory> {
  public:
    // Returns a new object (its initial reference) or null when it cannot be made.
    using Creator = std::function<ComPtr<IUnknown>()>;

    ClassFactory(ModuleCount& module, Creator create)
        : module_(module), create_(std::move(create)) {}

    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) override;
    HRESULT LockServer(bool lock) override;

  private:
    ~ClassFactory() override = default;
    ModuleCount& module_;
    Creator create_;
};

// A factory for class T made by MakeComObject<T>() (T's default constructor); T's first interface
// gives its IUnknown.
template <typename T>
ComPtr<ClassFactory> MakeClassFactory(ModuleCount& module) {
    return MakeComObject<ClassFactory>(module, []() -> ComPtr<IUnknown> {
        ComPtr<T> object = MakeComObject<T>();
        ComPtr<IUnknown> unknown;
        IgnoreFailure(object->QueryInterface(IUnknown::iid, unknown.ReleaseAndGetVoidAddress()),
                      "every object answers IUnknown");
        return unknown;
    });
}

// The usual DllGetClassObject body: factory when clsid is the class, else
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObjectFor(const GUID& clsid, const GUID& classId, IClassFactory* factory,
                          const GUID& iid, void** out);

}  // namespace kavo::com
