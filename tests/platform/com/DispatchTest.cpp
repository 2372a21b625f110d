// Reference counting, QueryInterface and the member table behind IDispatch.

#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "platform/com/EnumString.h"
#include "platform/com/ObjectWithSite.h"

namespace kavo::com {
namespace {

// Calls a small COM object through its interfaces and through IDispatch, and checks reference
// counts, argument conversion and result codes. Thing describes its members in one static table. A
// late-bound call goes by name or id to Invoke, which picks the table entry by id and flags,
// converts the arguments to the member's parameter types, runs it and turns its output into a
// Variant. The tests share a count of living Things, which must be back at zero when a test has
// dropped its pointers.
class IThing : public IDispatch {
  public:
    using Base = IDispatch;
    static constexpr GUID iid = MakeGuid("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
    virtual HRESULT Concat(const Bstr& a, const Bstr& b, Bstr* out) = 0;
    virtual HRESULT get_Count(std::int32_t* out) = 0;
    virtual HRESULT put_Count(std::int32_t value) = 0;
    virtual HRESULT IsTrue(VARIANT_BOOL flag, std::int32_t* out) = 0;
    // Both parameters are pointers, so a caller that passes two arguments by reference gets both
    // values changed in place.
    virtual HRESULT Rewrite(Variant* value, VARIANT_BOOL* cancel) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT get_Self(IThing** out) = 0;
    virtual HRESULT IsNullObject(IDispatch* object, std::int32_t* out) = 0;

  protected:
    ~IThing() = default;
};

// A counting fake: knows how many of it are alive.
class Thing final : public DispatchObject<Thing, IThing, IObjectWithSite> {
  public:
    // Raised by the constructor and lowered by the destructor, so a leaked reference shows as a
    // count that stays above zero.
    static inline int alive = 0;
    Thing() { ++alive; }

    // The table is built on the first call and then shared by the instances.
    static const DispatchTable<Thing>& DispatchMembers() {
        using T = DispatchTable<Thing>;
        // The getter and setter of Count share id 2 and are told apart by the call's flags.
        // ReadOnly uses the same getter under id 8 but has no setter, so a put on it finds no
        // member.
        static const T table{
            T::Method(u"Concat", 1, &Thing::Concat),
            T::PropGet(u"Count", 2, &Thing::get_Count),
            T::PropPut(u"Count", 2, &Thing::put_Count),
            T::Method(u"IsTrue", 3, &Thing::IsTrue),
            T::Method(u"Rewrite", 4, &Thing::Rewrite),
            T::Method(u"Fail", 5, &Thing::Fail),
            T::PropGet(u"Self", 6, &Thing::get_Self),
            T::Method(u"IsNullObject", 7, &Thing::IsNullObject),
            T::PropGet(u"ReadOnly", 8, &Thing::get_Count),
            T::Custom(
                u"Raise", 9, T::Kind::Method,
                [](Thing&, const std::vector<const Variant*>& args, Variant*, std::uint32_t*) {
                    // Keeps the code, description and source for the caller and makes the call end
                    // in DISP_E_EXCEPTION.
                    return RaiseDispatchException(
                        E_INVALIDARG, Bstr(u"bad pattern " + args.at(0)->BstrValue().Value()),
                        Bstr(u"RegExp"));
                }),
        };
        return table;
    }

    HRESULT Concat(const Bstr& a, const Bstr& b, Bstr* out) override {
        *out = Bstr(a.Value() + b.Value());
        return S_OK;
    }
    HRESULT get_Count(std::int32_t* out) override {
        *out = count;
        return S_OK;
    }
    HRESULT put_Count(std::int32_t value) override {
        count = value;
        return S_OK;
    }
    // Compares with exactly VARIANT_TRUE, which is -1, so a true argument passed on as 1 would be
    // taken for false.
    HRESULT IsTrue(VARIANT_BOOL flag, std::int32_t* out) override {
        *out = flag == VARIANT_TRUE ? 1 : 0;
        return S_OK;
    }
    HRESULT Rewrite(Variant* value, VARIANT_BOOL* cancel) override {
        *value = Variant(u"rewritten");
        *cancel = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Fail() override { return E_FAIL; }
    HRESULT get_Self(IThing** out) override {
        *out = this;
        // The caller receives a reference of its own and has to release it.
        AddRef();
        return S_OK;
    }
    HRESULT IsNullObject(IDispatch* object, std::int32_t* out) override {
        *out = object == nullptr ? 1 : 0;
        return S_OK;
    }
    // The ComPtr takes a reference on the new site and drops the old one; a null site clears it.
    HRESULT SetSite(IUnknown* site) override {
        site_ = site;
        return S_OK;
    }
    HRESULT GetSite(const GUID& iid, void** out) override {
        if (!site_) {
            *out = nullptr;
            return E_FAIL;
        }
        // QueryInterface adds the reference that the caller will own.
        return site_->QueryInterface(iid, out);
    }

    std::int32_t count = 0;

  private:
    ~Thing() override { --alive; }
    ComPtr<IUnknown> site_;
};

// Passes no ExcepInfo, so it suits calls whose exception details are not looked at.
HRESULT Call(IDispatch* d, DISPID id, std::uint16_t flags, const DispParams& params,
             Variant* result, std::uint32_t* argErr = nullptr) {
    return d->Invoke(id, LOCALE_USER_DEFAULT, flags, params, result, nullptr, argErr);
}

TEST(ComObject, ReferencesBalanceAndQueryInterfaceHandsOutTheRightPointer) {
    {
        ComPtr<Thing> thing = MakeComObject<Thing>();
        EXPECT_EQ(Thing::alive, 1);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(thing->QueryInterface(IUnknown::iid, unknown.ReleaseAndGetVoidAddress()), S_OK);
        ComPtr<IDispatch> dispatch = thing.As<IDispatch>();
        ComPtr<IThing> typed = unknown.As<IThing>();
        ComPtr<IObjectWithSite> site = dispatch.As<IObjectWithSite>();
        ASSERT_TRUE(dispatch && typed && site);
        // One object can have a different address for each interface it implements, so the
        // expected pointer is cast to the same interface first.
        EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(thing.Get()));
        EXPECT_EQ(typed.Get(), static_cast<IThing*>(thing.Get()));
        EXPECT_EQ(site.Get(), static_cast<IObjectWithSite*>(thing.Get()));
        // Every interface leads back to one identity.
        EXPECT_TRUE(IsSameObject(site.Get(), dispatch.Get()));
        // Asking for IUnknown must give the same pointer from whichever interface one starts;
        // object identity in COM rests on this.
        EXPECT_EQ(site.As<IUnknown>().Get(), unknown.Get());

        // Starts non-null, so the null afterwards shows that a failed query clears its output.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(thing->QueryInterface(IEnumString::iid, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(thing->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
        // The exact count also shows that the two failed queries above took no reference.
        EXPECT_EQ(thing->AddRef(), 6u);  // thing, unknown, dispatch, typed, site, this one
        EXPECT_EQ(thing->Release(), 5u);
    }
    EXPECT_EQ(Thing::alive, 0);
}

TEST(ComObject, ComPtrCopiesMovesAndDetaches) {
    {
        ComPtr<Thing> a = MakeComObject<Thing>();
        ComPtr<Thing> b = a;
        ComPtr<Thing> c = std::move(b);
        EXPECT_FALSE(b);
        // Detach gives up the pointer without releasing it, so the reference has to be released by
        // hand. That leaves the one held by a, and Release returns 1.
        Thing* raw = c.Detach();
        EXPECT_EQ(raw->Release(), 1u);
        ComPtr<Thing>& alias = a;
        // This is the last reference, so an assignment that released the old pointer before taking
        // the new one would destroy the object here.
        a = alias;  // self-assignment keeps the object
        EXPECT_EQ(Thing::alive, 1);
        ComPtr<IThing> out;
        ASSERT_EQ(a.As(&out), S_OK);
        IThing** slot = &out;  // operator& releases what the pointer held
        EXPECT_EQ(*slot, nullptr);
    }
    EXPECT_EQ(Thing::alive, 0);
}

TEST(DispatchTable, NamesMatchWithoutCase) {
    ComPtr<Thing> thing = MakeComObject<Thing>();
    for (const char16_t* name : {u"concat", u"CONCAT", u"Concat"}) {
        DISPID id = 0;
        EXPECT_EQ(GetDispId(thing.Get(), name, &id), S_OK);
        EXPECT_EQ(id, 1);
    }
    DISPID id = 0;
    // "Concatenate" begins with a member's name, but a partial match does not count. The id is set
    // to DISPID_UNKNOWN and does not keep its starting 0.
    EXPECT_EQ(GetDispId(thing.Get(), u"Concatenate", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    // The first name is the member and those after it are argument names. The table knows no
    // argument names, so the member is still resolved while the call as a whole fails.
    const std::u16string names[] = {u"Concat", u"a"};
    DISPID ids[2] = {};
    EXPECT_EQ(thing->GetIDsOfNames(names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    std::uint32_t infos = 5;
    EXPECT_EQ(thing->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);
}

TEST(DispatchTable, ArgumentsArriveInCallOrderAndResultsComeBack) {
    ComPtr<Thing> thing = MakeComObject<Thing>();
    Variant result;
    // Arguments are stored last to first, so without turning them back the result would be "cdab".
    ASSERT_EQ(CallMethod(thing.Get(), u"Concat", {u"ab", u"cd"}, &result), S_OK);
    EXPECT_EQ(result, Variant(u"abcd"));
    // Arguments convert as automation converts them.
    ASSERT_EQ(CallMethod(thing.Get(), 1, {12, 3.5}, &result), S_OK);
    // 12 becomes "12" and 3.5 becomes "3.5" before the two are joined.
    EXPECT_EQ(result, Variant(u"123.5"));

    // The text "41" is converted to the integer the setter takes.
    ASSERT_EQ(PutProperty(thing.Get(), u"count", Variant(u"41")), S_OK);
    EXPECT_EQ(thing->count, 41);
    ASSERT_EQ(GetProperty(thing.Get(), 2, &result), S_OK);
    EXPECT_EQ(result, Variant(41));
    // Script engines call a property as a method and a method as a property.
    ASSERT_EQ(Call(thing.Get(), 2, DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result, Variant(41));
    // With both flags set, either kind of member is accepted.
    ASSERT_EQ(Call(thing.Get(), 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                   DispParams::Positional({u"x", u"y"}), &result),
              S_OK);
    EXPECT_EQ(result, Variant(u"xy"));
}

TEST(DispatchTable, BooleansObjectsAndByReferenceArguments) {
    ComPtr<Thing> thing = MakeComObject<Thing>();
    Variant result;
    ASSERT_EQ(CallMethod(thing.Get(), 3, {true}, &result), S_OK);
    EXPECT_EQ(result, Variant(1));
    ASSERT_EQ(CallMethod(thing.Get(), 3, {0}, &result), S_OK);
    EXPECT_EQ(result, Variant(0));

    // A Null variant becomes a null object pointer.
    ASSERT_EQ(CallMethod(thing.Get(), 7, {Variant::Null()}, &result), S_OK);
    EXPECT_EQ(result, Variant(1));
    ASSERT_EQ(CallMethod(thing.Get(), 7, {Variant(thing.As<IDispatch>())}, &result), S_OK);
    EXPECT_EQ(result, Variant(0));
    // A number is not taken for a missing object; it is a type mismatch.
    EXPECT_EQ(CallMethod(thing.Get(), 7, {5}, &result), DISP_E_TYPEMISMATCH);

    ASSERT_EQ(GetProperty(thing.Get(), 6, &result), S_OK);
    // The getter hands out an IThing, which the result carries as a plain dispatch object.
    EXPECT_EQ(result.vt(), VT_DISPATCH);
    EXPECT_TRUE(IsSameObject(result.DispatchValue(), thing.As<IUnknown>().Get()));

    // All arguments given: pointer parameters are in/out through the references.
    Variant value(u"before");
    // The references point at these local variables, so they must outlive the call.
    Variant cancel(false);
    ASSERT_EQ(CallMethod(thing.Get(), 4, {Variant::ByRef(&value), Variant::ByRef(&cancel)}), S_OK);
    EXPECT_EQ(value, Variant(u"rewritten"));
    EXPECT_EQ(cancel, Variant(true));
}

TEST(DispatchTable, FailuresTable) {
    ComPtr<Thing> thing = MakeComObject<Thing>();
    struct Case {
        const char* name;
        DISPID id;
        std::uint16_t flags;
        DispParams params;
        HRESULT hr;
        std::uint32_t argErr;
    };
    // The argument error index counts in stored order, last to first. In Concat("a", Null) the bad
    // second argument has index 0, and in Concat(Null, "b") the bad first one has index 1. Rows
    // without a bad argument expect the 0 the variable started with.
    const Case cases[] = {
        {"unknown id", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"put on read-only", 8, DISPATCH_PROPERTYPUT, DispParams::PropertyPut(1),
         DISP_E_MEMBERNOTFOUND, 0},
        {"put without the put name", 2, DISPATCH_PROPERTYPUT, DispParams::Positional({1}),
         DISP_E_PARAMNOTFOUND, 0},
        {"too few", 1, DISPATCH_METHOD, DispParams::Positional({u"a"}), DISP_E_BADPARAMCOUNT, 0},
        {"too many", 5, DISPATCH_METHOD, DispParams::Positional({1}), DISP_E_BADPARAMCOUNT, 0},
        {"second argument mismatched", 1, DISPATCH_METHOD,
         DispParams::Positional({u"a", Variant::Null()}), DISP_E_TYPEMISMATCH, 0},
        {"first argument mismatched", 1, DISPATCH_METHOD,
         DispParams::Positional({Variant::Null(), u"b"}), DISP_E_TYPEMISMATCH, 1},
        {"named arguments", 5, DISPATCH_METHOD, DispParams{{Variant(1)}, {7}}, DISP_E_NONAMEDARGS,
         0},
        {"member's own failure", 5, DISPATCH_METHOD, {}, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        // Holds an old value, so the row in which the member itself fails can show that the result
        // was emptied.
        Variant result(u"stale");
        std::uint32_t argErr = 0;
        EXPECT_EQ(Call(thing.Get(), c.id, c.flags, c.params, &result, &argErr), c.hr) << c.name;
        EXPECT_EQ(argErr, c.argErr) << c.name;
        if (c.hr == E_FAIL) {
            EXPECT_TRUE(result.IsEmpty()) << c.name;
        }
    }
}

TEST(DispatchTable, RaisedExceptionsReachTheCaller) {
    ComPtr<Thing> thing = MakeComObject<Thing>();
    ExcepInfo info;
    EXPECT_EQ(thing->Invoke(9, LOCALE_USER_DEFAULT, DISPATCH_METHOD, DispParams::Positional({u"("}),
                            nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    // The call itself reports DISP_E_EXCEPTION; the member's own error code travels in scode.
    EXPECT_EQ(info.scode, E_INVALIDARG);
    EXPECT_EQ(info.description, Bstr(u"bad pattern ("));
    EXPECT_EQ(info.source, Bstr(u"RegExp"));
    // Handed over once: a caller without ExcepInfo leaves nothing behind for the next call.
    EXPECT_EQ(CallMethod(thing.Get(), 9, {u"x"}), DISP_E_EXCEPTION);
    // The call above gave no place for the details, so they must have been dropped, or a later
    // failure would pick them up.
    EXPECT_FALSE(TakeDispatchException());
}

TEST(Variant, HoldsItsOwnReference) {
    {
        // Declared outside the inner block so that it outlives both the ComPtr and the copy.
        Variant held;
        {
            ComPtr<Thing> thing = MakeComObject<Thing>();
            held = Variant(thing.As<IDispatch>());
            Variant copy = held;
            EXPECT_TRUE(IsSameObject(copy.UnknownValue(), thing.As<IUnknown>().Get()));
        }
        // The pointer and the copy are gone, so the object now lives through the reference in
        // held.
        EXPECT_EQ(Thing::alive, 1);
        Variant unknown;
        // Converting to IUnknown and back yields a dispatch object again. Each Variant here holds
        // a reference of its own, and the final count of zero shows that they were released.
        ASSERT_EQ(held.ChangeType(VT_UNKNOWN, &unknown), S_OK);
        Variant back;
        ASSERT_EQ(unknown.ChangeType(VT_DISPATCH, &back), S_OK);
        EXPECT_EQ(back.vt(), VT_DISPATCH);
    }
    EXPECT_EQ(Thing::alive, 0);
}

}  // namespace
}  // namespace kavo::com
