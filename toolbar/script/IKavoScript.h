/*
 * Declares the COM interface through which a script reaches its browser, settings, login data,
 * temporary files and downloads. Each method returns an HRESULT, and a value goes back through the
 * last pointer parameter. KavoScript implements it and offers the same members by name in
 * DispatchMembers, with numbers that follow the order of declaration here, so a change to a method
 * has to be made in both places.
 */
#pragma once

// The object a user script gets as "KavoObj", whose members are also the script's global names.

#include <cstdint>

#include "platform/com/Dispatch.h"

namespace kavo::tovel {

// Callers that hold the interface pointer reach a method by its place in the virtual table, so
// reordering or inserting one moves those after it. A new member belongs at the end, or a caller
// built against the old order would call the wrong method.
class IKavoScript : public com::IDispatch {
  public:
    using Base = com::IDispatch;
    static constexpr com::GUID iid = com::MakeGuid("{C85A1E3F-29B7-4D64-A0E8-5B3C7F19D206}");

    virtual com::HRESULT SetBrowser(com::IDispatch* browser) = 0;
    virtual com::HRESULT RunScript(com::Bstr language, com::Bstr script, com::Bstr argument) = 0;
    virtual com::HRESULT DecodeString(com::Bstr src, com::VARIANT_BOOL utf, com::Bstr* dest) = 0;
    virtual com::HRESULT get_Browser(com::IDispatch** browser) = 0;
    virtual com::HRESULT EncodeString(com::Bstr src, com::VARIANT_BOOL utf, com::Bstr* dest) = 0;
    virtual com::HRESULT get_Argument(com::Bstr* argument) = 0;
    virtual com::HRESULT get_Checker(com::IDispatch** checker) = 0;
    virtual com::HRESULT AddSearch(com::Bstr name, com::Bstr url, com::VARIANT_BOOL utf) = 0;
    virtual com::HRESULT WriteIniNum(com::Bstr section, com::Bstr key, std::int32_t value) = 0;
    virtual com::HRESULT WriteIniStr(com::Bstr section, com::Bstr key, com::Bstr value) = 0;
    virtual com::HRESULT ReadIniNum(com::Bstr section, com::Bstr key, std::int32_t def,
                                    std::int32_t* value) = 0;
    virtual com::HRESULT ReadIniStr(com::Bstr section, com::Bstr key, com::Bstr def,
                                    com::Bstr* value) = 0;
    virtual com::HRESULT EndKavoScript() = 0;
    // The getter and the setter share one dispatch number, 14, as the two halves of one property.
    virtual com::HRESULT get_NewWindow(com::VARIANT_BOOL* newWindow) = 0;
    virtual com::HRESULT put_NewWindow(com::VARIANT_BOOL newWindow) = 0;
    virtual com::HRESULT Sleep(std::int32_t msec) = 0;
    virtual com::HRESULT OpenDocument(com::IDispatch* browser, com::Bstr url, std::int32_t timeout,
                                      com::IDispatch** document) = 0;
    virtual com::HRESULT LoginBox(com::Bstr section, com::VARIANT_BOOL* ok) = 0;
    virtual com::HRESULT LoadLogindata(com::Bstr section, com::VARIANT_BOOL* ok) = 0;
    virtual com::HRESULT SaveLogindata(com::Bstr section, com::Bstr userName,
                                       com::Bstr password) = 0;
    virtual com::HRESULT get_UserName(com::Bstr* userName) = 0;
    virtual com::HRESULT get_Password(com::Bstr* password) = 0;
    virtual com::HRESULT OpenTmpFile(com::Bstr extension, std::int32_t* fileNumber) = 0;
    virtual com::HRESULT CloseTmpFile(std::int32_t fileNumber) = 0;
    virtual com::HRESULT WriteTmpFile(std::int32_t fileNumber, com::Bstr text) = 0;
    virtual com::HRESULT ReadTmpFile(std::int32_t fileNumber, com::Bstr* text) = 0;
    virtual com::HRESULT IsTmpEOF(std::int32_t fileNumber, com::VARIANT_BOOL* atEnd) = 0;
    virtual com::HRESULT GetTmpFileName(std::int32_t fileNumber, com::Bstr* fileName) = 0;
    virtual com::HRESULT EncodeString2(com::Bstr src, std::int32_t code, com::Bstr* dest) = 0;
    virtual com::HRESULT DownloadHtml(com::Bstr url, com::Bstr* html) = 0;

  protected:
    // Neither virtual nor public: an object is given up through Release, not deleted through this
    // interface.
    ~IKavoScript() = default;
};

}  // namespace kavo::tovel
