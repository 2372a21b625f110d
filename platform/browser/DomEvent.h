#pragma once

#include <QString>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/com/ComObject.h"

namespace kavo::browser {

// The event object handed to document event sinks: what the page's event said, kept as values,
// since the page's event is over by the time a sink reads it.
class DomEvent final : public com::ComObject<IHTMLEventObj> {
  public:
    static com::ComPtr<DomEvent> Make(const QString& type, std::int32_t button,
                                      com::ComPtr<com::IUnknown> source);

    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t index, com::LCID lcid, com::IUnknown** info) override;
    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, com::LCID lcid,
                          com::DISPID* ids) override;
    HRESULT Invoke(com::DISPID id, com::LCID lcid, std::uint16_t flags,
                   const com::DispParams& params, Variant* result, com::ExcepInfo* excepInfo,
                   std::uint32_t* argErr) override;

    HRESULT get_srcElement(IHTMLElement** element) override;
    HRESULT get_button(std::int32_t* button) override;
    HRESULT get_type(Bstr* type) override;

  private:
    DomEvent() = default;
    ~DomEvent() override = default;

    QString type_;
    std::int32_t button_ = 0;
    com::ComPtr<com::IUnknown> source_;
};

}  // namespace kavo::browser
