/*
 * Makes objects that can be handed out as one chosen dispatch interface yet have no members to
 * call: whatever member is asked for, the answer is member-not-found.
 */
#include "platform/com/IgnoreFailure.h"
#include "platform/com/PlainDispatch.h"
#include "toolbar/band/TovelClassObjects.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::tovel {
namespace {

class MemberlessObject final : public com::PlainDispatch<com::IDispatch> {
  public:
    explicit MemberlessObject(const com::GUID& iid) : iid_(iid) {}

    com::HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        return com::DISP_E_MEMBERNOTFOUND;
    }

  protected:
    // Hands out the IDispatch part for the one identifier given at creation; null stands for an
    // interface it does not have.
    void* QueryExtraInterface(const com::GUID& iid) override {
        return iid == iid_ ? static_cast<com::IDispatch*>(this) : nullptr;
    }

  private:
    ~MemberlessObject() override = default;
    // Held for the object's whole life, so the module counts as in use while a reference remains.
    com::ModuleLock lock_{TovelModule()};
    com::GUID iid_;
};

}  // namespace

com::ComPtr<com::IUnknown> MakeMemberlessObject(const com::GUID& iid) {
    com::ComPtr<MemberlessObject> object = com::MakeComObject<MemberlessObject>(iid);
    com::ComPtr<com::IUnknown> unknown;
    IgnoreFailure(object->QueryInterface(com::IUnknown::iid, unknown.ReleaseAndGetVoidAddress()),
                  "every object answers IUnknown");
    return unknown;
}

}  // namespace kavo::tovel
