#pragma once

// The toolbar's connection to the update checker of Oskel: the checker reference and the event
// sink that turns the checker's events into messages posted to the toolbar window.

#include <memory>

#include "interfaces/IUpdateChecker.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/PlainDispatch.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::tovel {

class CKavoToolBar;

// Answers IDispatch and _IUpdateCheckerEvents: OnKavoEvent becomes KM_KAVOEVENT(id, param),
// OnUpUpdate2 KM_UPDATESTATUS(status), both posted so that no toolbar work runs inside the call.
class CCheckerEventSink final : public com::PlainDispatch<_IUpdateCheckerEvents> {
  public:
    explicit CCheckerEventSink(CKavoToolBar* toolbar) : toolbar_(toolbar) {}

    // Stops posting (the toolbar is going away).
    void Detach() { toolbar_ = nullptr; }
    std::uint32_t cookie = 0;

    com::HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t, const com::DispParams& params,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override;

  private:
    ~CCheckerEventSink() override = default;
    com::ModuleLock lock_{TovelModule()};
    CKavoToolBar* toolbar_;
};

// Makes Oskel's checker reachable from this process (its proxies and the local-server
// activator); done once, by the first caller.
void PrepareCheckerActivation();

class CheckerConnection {
  public:
    // Creates the checker (any server context; the COM runtime starts Oskel when needed) and
    // connects a sink for the toolbar; null when either step fails.
    static std::unique_ptr<CheckerConnection> Connect(CKavoToolBar* toolbar);
    ~CheckerConnection();
    CheckerConnection(const CheckerConnection&) = delete;
    CheckerConnection& operator=(const CheckerConnection&) = delete;

    IUpdateChecker* Checker() const { return checker_.Get(); }

  private:
    CheckerConnection() = default;
    com::ComPtr<IUpdateChecker> checker_;
    com::ComPtr<com::IConnectionPoint> point_;
    com::ComPtr<CCheckerEventSink> sink_;
};

}  // namespace kavo::tovel
