// The bus wire decoding on any bytes, read as each request and reply is read: every reader stops
// at the message's end or at a malformed field, never reading past it or allocating beyond it.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/com/IgnoreFailure.h"
#include "platform/combus/Wire.h"

using kavo::combus::WireReader;

namespace {
// Each field is read for the reader's sake: it must stop at a malformed one.
constexpr const char kRead[] = "any value will do";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        // An Invoke request.
        WireReader in(bytes);
        kavo::IgnoreFailure(in.Id(), kRead);
        kavo::IgnoreFailure(in.Int(), kRead);
        kavo::IgnoreFailure(in.UInt(), kRead);
        kavo::IgnoreFailure(in.UInt(), kRead);
        const quint32 argc = in.UInt();
        for (quint32 i = 0; i < argc && i < 1024 && in.Ok(); ++i) {
            bool byRef = false;
            kavo::IgnoreFailure(in.Value(&byRef), kRead);
        }
        kavo::IgnoreFailure(in.Bool(), kRead);
    }
    {
        // An Invoke reply.
        WireReader in(bytes);
        kavo::IgnoreFailure(in.Int(), kRead);
        kavo::IgnoreFailure(in.Value(), kRead);
        kavo::IgnoreFailure(in.Excep(), kRead);
        kavo::IgnoreFailure(in.UInt(), kRead);
    }
    {
        // Names, identities and references.
        WireReader in(bytes);
        kavo::IgnoreFailure(in.Guid(), kRead);
        kavo::IgnoreFailure(in.Text(), kRead);
        kavo::IgnoreFailure(in.BstrValue(), kRead);
        kavo::IgnoreFailure(in.Ref(), kRead);
        kavo::IgnoreFailure(in.Object(), kRead);
    }
    return 0;
}
