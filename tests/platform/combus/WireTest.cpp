// The byte form of calls: values come back as they went, and a message cut short anywhere, or
// claiming more than it holds, reads as malformed.

#include <gtest/gtest.h>

#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"
#include "platform/combus/Wire.h"

namespace kavo::combus {
namespace {

using com::Variant;

QByteArray Sample() {
    WireWriter out;
    out.Id(77).Guid(com::IDispatch::iid).BstrValue(com::Bstr()).Text(u"テキスト");
    for (const Variant& v : {Variant(u"x"), Variant(std::int32_t{5}), Variant(1.5),
                             Variant(com::SafeArray::FromBytes("abc")), Variant(true)}) {
        EXPECT_EQ(out.Value(v), com::S_OK);
    }
    out.Excep(
        com::ExcepInfo{0, com::Bstr(u"src"), com::Bstr(u"desc"), com::Bstr(), 0, com::E_FAIL});
    return out.Take();
}

bool ReadAll(const QByteArray& bytes) {
    WireReader in(bytes);
    const bool first = in.Id() == 77 && in.Guid() == com::IDispatch::iid &&
                       in.BstrValue().IsNull() && in.Text() == u"テキスト";
    const Variant a = in.Value();
    const Variant b = in.Value();
    const Variant c = in.Value();
    const Variant d = in.Value();
    const Variant e = in.Value();
    const com::ExcepInfo info = in.Excep();
    return in.Ok() && first && a == Variant(u"x") && b == Variant(std::int32_t{5}) &&
           c == Variant(1.5) && d == Variant(com::SafeArray::FromBytes("abc")) &&
           e == Variant(true) && info.description.Value() == u"desc" && info.scode == com::E_FAIL;
}

TEST(Wire, ValuesReadBackAndEveryShortenedMessageFails) {
    const QByteArray bytes = Sample();
    EXPECT_TRUE(ReadAll(bytes));
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(ReadAll(bytes.left(size))) << size;
    }
}

TEST(Wire, LengthsBeyondTheMessageAndUncarriedValuesAreRefused) {
    WireWriter claim;
    claim.UInt(0x03FFFFFF);  // a long text with nothing behind it
    WireReader in(claim.Take());
    EXPECT_TRUE(in.Text().empty());
    EXPECT_FALSE(in.Ok());

    Variant target(1);
    WireWriter out;
    EXPECT_EQ(out.Value(Variant::ByRef(&target)), RPC_E_INVALID_DATA);
    EXPECT_TRUE(out.Take().isEmpty()) << "nothing written for a refused value";

    WireWriter byRef;
    ASSERT_EQ(byRef.Value(Variant::ByRef(&target), true), com::S_OK);
    const QByteArray bytes = byRef.Take();
    WireReader strict(bytes);
    IgnoreFailure(strict.Value(), "the reader's state below says whether the value was refused");
    EXPECT_FALSE(strict.Ok()) << "a reference where none may be";
    WireReader loose(bytes);
    bool isRef = false;
    EXPECT_EQ(loose.Value(&isRef), Variant(1));
    EXPECT_TRUE(isRef);
}

}  // namespace
}  // namespace kavo::combus
