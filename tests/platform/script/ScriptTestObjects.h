/*
 * Provides a small object for scripts to drive and a script site that hands it to the engine and
 * collects errors. A script call is found by name in the dispatch table and ends in a Calculator
 * method, whose effects stay in public fields for the tests to read. The site answers the item
 * name `Obj` with that object and turns each reported error into a line and a description. Both
 * classes are reference counted and are held through ComPtr.
 */
#pragma once

// A small automation object and a recording site for engine tests.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/DispatchTable.h"
#include "platform/script/ActiveScript.h"

namespace kavo::script::test {

class Calculator final : public com::DispatchObject<Calculator, com::IDispatch> {
  public:
    static const com::DispatchTable<Calculator>& DispatchMembers() {
        using T = com::DispatchTable<Calculator>;
        // Built once, on the first call. Reading and writing Name share id 2 and differ only in
        // the kind of invocation; the thread forwarding tests invoke id 2 directly, so the numbers
        // cannot be changed here alone.
        static const T table{
            T::Method(u"Add", 1, &Calculator::Add),
            T::PropGet(u"Name", 2, &Calculator::get_Name),
            T::PropPut(u"Name", 2, &Calculator::put_Name),
            T::Method(u"CallBack", 3, &Calculator::CallBack),
            T::Method(u"Fail", 4, &Calculator::Fail),
            T::Method(u"Count", 5, &Calculator::Count),
            T::Method(u"Raise", 6, &Calculator::Raise),
        };
        return table;
    }
    // The last pointer parameter is the result: a script passes two numbers, and add(1, 2) answers
    // 3.
    com::HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* sum) {
        *sum = a + b;
        return com::S_OK;
    }
    com::HRESULT get_Name(com::Bstr* name) {
        *name = name_;
        return com::S_OK;
    }
    com::HRESULT put_Name(com::Bstr name) {
        name_ = std::move(name);
        // Each write leaves the id of the thread it ran on, so a test can tell where a call
        // arrived, or that a script has started.
        threads.push_back(std::this_thread::get_id());
        return com::S_OK;
    }
    // Calls the function it is given with 20 and answers its result.
    com::HRESULT CallBack(com::IDispatch* function, com::Variant* result) {
        if (!function) {
            return com::E_INVALIDARG;
        }
        com::ExcepInfo info;
        std::uint32_t argErr = 0;
        // DISPID_VALUE is the object's default member, which for a script function means calling
        // it.
        const com::HRESULT hr = function->Invoke(
            com::DISPID_VALUE, com::LOCALE_USER_DEFAULT, com::DISPATCH_METHOD,
            com::DispParams::Positional({com::Variant(std::int32_t{20})}), result, &info, &argErr);
        // Only this code comes with details in `info`. The description is raised again so that it
        // reaches the caller of CallBack; other results pass through unchanged.
        if (hr == com::DISP_E_EXCEPTION) {
            return com::RaiseDispatchException(com::E_FAIL, info.description);
        }
        return hr;
    }
    // Fails with a bare code and no description, where Raise supplies its own text.
    com::HRESULT Fail() { return com::E_FAIL; }
    // A method without arguments: reading it must not call it.
    com::HRESULT Count() {
        ++counted;
        return com::S_OK;
    }
    com::HRESULT Raise() { return com::RaiseDispatchException(com::E_FAIL, u"out of paper"); }

    com::Bstr name_;
    int counted = 0;
    std::vector<std::thread::id> threads;

  private:
    // Private, so an instance cannot live on the stack or be deleted directly; releasing the last
    // reference ends it.
    ~Calculator() override = default;
};

struct ReportedError {
    std::uint32_t line = 0;
    std::u16string description;
};

class RecordingSite final : public com::ComObject<IActiveScriptSite> {
  public:
    explicit RecordingSite(com::IDispatch* item) : item_(item) {}

    com::HRESULT GetLCID(com::LCID*) override { return com::E_NOTIMPL; }
    com::HRESULT GetItemInfo(const com::Bstr& name, std::uint32_t mask, com::IUnknown** item,
                             com::IUnknown** typeInfo) override {
        if (name.Value() != u"Obj") {
            return com::TYPE_E_ELEMENTNOTFOUND;
        }
        // The caller gets a reference of its own, hence the AddRef. Without it, the caller's
        // Release would use up the one that item_ holds.
        if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
            *item = item_.Get();
            item_->AddRef();
        }
        // No type information is offered, and asking for it is still answered with S_OK.
        if (typeInfo) {
            *typeInfo = nullptr;
        }
        return com::S_OK;
    }
    com::HRESULT GetDocVersionString(com::Bstr*) override { return com::E_NOTIMPL; }
    com::HRESULT OnScriptTerminate(const com::Variant*, const com::ExcepInfo*) override {
        return com::S_OK;
    }
    com::HRESULT OnStateChange(ScriptState) override { return com::S_OK; }
    com::HRESULT OnScriptError(IActiveScriptError* error) override {
        ReportedError reported;
        std::uint32_t context = 0;
        std::int32_t column = 0;
        // A failed EXPECT in this callback counts against the test that is running. Context and
        // column are fetched because the call delivers them together with the line, and are then
        // dropped.
        EXPECT_EQ(error->GetSourcePosition(&context, &reported.line, &column), com::S_OK);
        com::ExcepInfo info;
        EXPECT_EQ(error->GetExceptionInfo(&info), com::S_OK);
        reported.description = info.description.Value();
        errors.push_back(reported);
        return com::S_OK;
    }
    com::HRESULT OnEnterScript() override { return com::S_OK; }
    com::HRESULT OnLeaveScript() override { return com::S_OK; }

    std::vector<ReportedError> errors;

  private:
    ~RecordingSite() override = default;
    com::ComPtr<com::IDispatch> item_;
};

}  // namespace kavo::script::test
