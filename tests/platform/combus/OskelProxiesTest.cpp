// The typed proxies of the Oskel interfaces: every member becomes the right Invoke, and over
// the bus the items and collections of the server are called through their vtables.

#include <gtest/gtest.h>

#include <functional>

#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/ComObject.h"

namespace kavo {
namespace {

using com::Bstr;
using com::HRESULT;
using com::Variant;

// Records each Invoke and answers it with the result set for its identifier.
class Recorder final : public com::ComObject<com::IDispatch> {
  public:
    // One received Invoke, kept so that a test can compare identifier, flags and arguments after
    // the proxy has returned.
    struct Call {
        com::DISPID id;
        std::uint16_t flags;
        std::vector<Variant> args;  // in call order
    };
    std::vector<Call> calls;
    // Filled by a test before it calls the proxy. An identifier without an entry still succeeds,
    // but its result is left as the caller passed it.
    std::map<com::DISPID, Variant> results;

    // Zero says that there is no type information, which agrees with GetTypeInfo below refusing
    // every request.
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return com::S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    // No name resolves here, so a proxy can reach Invoke only with identifiers it already knows.
    HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID, com::DISPID*) override {
        return com::DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(com::DISPID id, com::LCID, std::uint16_t flags, const com::DispParams& params,
                   Variant* result, com::ExcepInfo*, std::uint32_t*) override {
        // The arguments come last one first, and the reverse iterators restore call order.
        // AddNewItem(n, t, o) arrives as o, t, n and is recorded as n, t, o, the way the case
        // table writes it.
        calls.push_back({id, flags, {params.args.rbegin(), params.args.rend()}});
        // The count check comes before the lookup because operator[] would add an empty entry for
        // an unknown identifier and then overwrite the caller's result with it.
        if (result && results.count(id)) {
            *result = results[id];
        }
        return com::S_OK;
    }
};

// One row of the table: the typed call to make on the proxy, and the identifier, flags and
// arguments, in call order, that the Invoke behind it must carry.
struct MemberCase {
    const char* name;
    std::function<HRESULT(IUpdateChecker&)> call;
    com::DISPID id;
    std::uint16_t flags;
    std::vector<Variant> args;
};

TEST(OskelProxies, CheckerMembersInvokeTheirIdentifiers) {
    namespace id = dispid::UpdateChecker;
    constexpr auto M = com::DISPATCH_METHOD;
    constexpr auto G = com::DISPATCH_PROPERTYGET;
    // Out parameters shared by the rows, whose lambdas capture them by reference, so they are
    // declared ahead of the table. Their values are not checked here, only the Invoke that each
    // call causes.
    std::int32_t n = 0;
    Bstr s;
    com::ComPtr<IUpdateItemCollection> items;
    com::ComPtr<com::IUnknown> history;
    // Members read with get_ expect the property-get flag and the rest the method flag, even where
    // a method such as IsDenyURL also returns a value through a pointer. ItemOpenUrl is a property
    // that takes an argument, so its row has both the get flag and a name. Out pointers never
    // appear among the expected arguments.
    const MemberCase cases[] = {
        {"ShowSettingDlg",
         [](IUpdateChecker& c) { return c.ShowSettingDlg(); },
         id::ShowSettingDlg,
         M,
         {}},
        {"IsAllChecking",
         [&](IUpdateChecker& c) { return c.get_IsAllChecking(&n); },
         id::IsAllChecking,
         G,
         {}},
        {"SendKavoEvent",
         [](IUpdateChecker& c) { return c.SendKavoEvent(4, 5); },
         id::SendKavoEvent,
         M,
         {4, 5}},
        {"IsDenyURL",
         [&](IUpdateChecker& c) { return c.IsDenyURL(u"u", &n); },
         id::IsDenyURL,
         M,
         {u"u"}},
        {"IsDenyTitle",
         [&](IUpdateChecker& c) { return c.IsDenyTitle(u"t", &n); },
         id::IsDenyTitle,
         M,
         {u"t"}},
        {"AddDenyURL",
         [](IUpdateChecker& c) { return c.AddDenyURL(u"u"); },
         id::AddDenyURL,
         M,
         {u"u"}},
        {"ReloadDenyList",
         [](IUpdateChecker& c) { return c.ReloadDenyList(); },
         id::ReloadDenyList,
         M,
         {}},
        {"StartAllCheck",
         [](IUpdateChecker& c) { return c.StartAllCheck(); },
         id::StartAllCheck,
         M,
         {}},
        {"StartCheck", [](IUpdateChecker& c) { return c.StartCheck(); }, id::StartCheck, M, {}},
        {"StopCheck", [](IUpdateChecker& c) { return c.StopCheck(); }, id::StopCheck, M, {}},
        {"IsChecking",
         [&](IUpdateChecker& c) { return c.get_IsChecking(&n); },
         id::IsChecking,
         G,
         {}},
        {"UpdateItemCount",
         [&](IUpdateChecker& c) { return c.get_UpdateItemCount(&n); },
         id::UpdateItemCount,
         G,
         {}},
        {"NavigateComplete",
         [](IUpdateChecker& c) { return c.NavigateComplete(u"u"); },
         id::NavigateComplete,
         M,
         {u"u"}},
        {"AddDenyTitle",
         [](IUpdateChecker& c) { return c.AddDenyTitle(u"t"); },
         id::AddDenyTitle,
         M,
         {u"t"}},
        {"StatusFilePath",
         [&](IUpdateChecker& c) { return c.get_StatusFilePath(&s); },
         id::StatusFilePath,
         G,
         {}},
        {"IsShowSettingWnd",
         [&](IUpdateChecker& c) { return c.get_IsShowSettingWnd(&n); },
         id::IsShowSettingWnd,
         G,
         {}},
        {"AddNewItem",
         [](IUpdateChecker& c) { return c.AddNewItem(u"n", u"t", u"o"); },
         id::AddNewItem,
         M,
         {u"n", u"t", u"o"}},
        {"IsShowPropertySheet",
         [&](IUpdateChecker& c) { return c.get_IsShowPropertySheet(&n); },
         id::IsShowPropertySheet,
         G,
         {}},
        {"UpdateItems",
         [&](IUpdateChecker& c) { return c.get_UpdateItems(&items); },
         id::UpdateItems,
         G,
         {}},
        {"Items", [&](IUpdateChecker& c) { return c.get_Items(&items); }, id::Items, G, {}},
        {"ItemOpenUrl",
         [&](IUpdateChecker& c) { return c.get_ItemOpenUrl(u"n", &s); },
         id::ItemOpenUrl,
         G,
         {u"n"}},
        {"GetTmpFileName",
         [&](IUpdateChecker& c) { return c.GetTmpFileName(u"txt", &s); },
         id::GetTmpFileName,
         M,
         {u"txt"}},
        {"DisplayStatus",
         [&](IUpdateChecker& c) { return c.get_DisplayStatus(&n); },
         id::DisplayStatus,
         G,
         {}},
        {"IsAllowUrl",
         [&](IUpdateChecker& c) { return c.IsAllowUrl(u"u", &n); },
         id::IsAllowUrl,
         M,
         {u"u"}},
        {"AddAllowUrl",
         [](IUpdateChecker& c) { return c.AddAllowUrl(u"u"); },
         id::AddAllowUrl,
         M,
         {u"u"}},
        {"ReloadAllowList",
         [](IUpdateChecker& c) { return c.ReloadAllowList(); },
         id::ReloadAllowList,
         M,
         {}},
        {"InsertSearchHistory",
         [](IUpdateChecker& c) { return c.InsertSearchHistory(u"k"); },
         id::InsertSearchHistory,
         M,
         {u"k"}},
        {"SearchHistory",
         [&](IUpdateChecker& c) { return c.get_SearchHistory(history.GetAddressOf()); },
         id::SearchHistory,
         G,
         {}},
    };
    for (const MemberCase& c : cases) {
        // A new recorder for each row keeps calls from adding up, so the row's own call is always
        // calls[0]. No results are set, so the getters must also return S_OK when the server
        // leaves the result untouched.
        auto recorder = com::MakeComObject<Recorder>();
        com::ComPtr<IUpdateChecker> proxy =
            MakeUpdateCheckerProxy(com::ComPtr<com::IDispatch>(recorder.Get()));
        EXPECT_EQ(c.call(*proxy), com::S_OK) << c.name;
        // Ends the test when there is no call, because the lines below index calls[0]. It also
        // catches a proxy that calls twice for one member.
        ASSERT_EQ(recorder->calls.size(), 1u) << c.name;
        EXPECT_EQ(recorder->calls[0].id, c.id) << c.name;
        EXPECT_EQ(recorder->calls[0].flags, c.flags) << c.name;
        EXPECT_TRUE(recorder->calls[0].args == c.args) << c.name;
    }
}

// Covers the way back from Invoke: conversion of the result to the member's type, a result that
// doesn't convert, null out pointers and object identity.
TEST(OskelProxies, ResultsAndFailuresComeBackTyped) {
    auto recorder = com::MakeComObject<Recorder>();
    recorder->results[dispid::UpdateChecker::UpdateItemCount] = Variant(std::int32_t{7});
    recorder->results[dispid::UpdateChecker::ItemOpenUrl] = Variant(u"http://example.jp/");
    // Text where the member promises an integer. The Invoke itself succeeds, so the error expected
    // below has to come from the proxy's conversion.
    recorder->results[dispid::UpdateChecker::IsChecking] = Variant(u"not a number");
    com::ComPtr<IUpdateChecker> proxy =
        MakeUpdateCheckerProxy(com::ComPtr<com::IDispatch>(recorder.Get()));
    std::int32_t count = 0;
    EXPECT_EQ(proxy->get_UpdateItemCount(&count), com::S_OK);
    EXPECT_EQ(count, 7);
    Bstr url;
    EXPECT_EQ(proxy->get_ItemOpenUrl(u"name", &url), com::S_OK);
    EXPECT_EQ(url.Value(), u"http://example.jp/");
    EXPECT_EQ(proxy->get_IsChecking(&count), com::DISP_E_TYPEMISMATCH);
    // The two members answer a null pointer differently: the integer getter reports E_POINTER,
    // while the object getter returns S_OK. Neither may reach the recorder.
    EXPECT_EQ(proxy->get_IsChecking(nullptr), com::E_POINTER);
    EXPECT_EQ(proxy->get_SearchHistory(nullptr), com::S_OK);
    // The three are UpdateItemCount, ItemOpenUrl and the IsChecking call whose result didn't
    // convert. That last one counts because the conversion fails only after the Invoke.
    EXPECT_EQ(recorder->calls.size(), 3u) << "null out pointers make no call";
    // The proxy answers its interface and IDispatch; identity is the wrapped object's.
    com::ComPtr<com::IUnknown> identity;
    // COM compares objects by their IUnknown pointer, so the proxy has to pass this request on to
    // the object it wraps. With an IUnknown of its own, it and the recorder would count as two
    // objects.
    ASSERT_EQ(proxy->QueryInterface(com::IUnknown::iid, identity.ReleaseAndGetVoidAddress()),
              com::S_OK);
    EXPECT_TRUE(com::IsSameObject(identity.Get(), recorder.Get()));
    // The recorder is built on IDispatch alone, so this interface has to be answered by the proxy
    // itself and not forwarded like IUnknown.
    EXPECT_TRUE(proxy.As<IUpdateChecker>());
}

}  // namespace
}  // namespace kavo
