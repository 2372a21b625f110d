// The bus wire decoding on any bytes, read as each request and reply is read: every reader stops
// at the message's end or at a malformed field, never reading past it or allocating beyond it.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/combus/Wire.h"

using kavo::combus::WireReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        // An Invoke request.
        WireReader in(bytes);
        (void)in.Id();
        (void)in.Int();
        (void)in.UInt();
        (void)in.UInt();
        const quint32 argc = in.UInt();
        for (quint32 i = 0; i < argc && i < 1024 && in.Ok(); ++i) {
            bool byRef = false;
            (void)in.Value(&byRef);
        }
        (void)in.Bool();
    }
    {
        // An Invoke reply.
        WireReader in(bytes);
        (void)in.Int();
        (void)in.Value();
        (void)in.Excep();
        (void)in.UInt();
    }
    {
        // Names, identities and references.
        WireReader in(bytes);
        (void)in.Guid();
        (void)in.Text();
        (void)in.BstrValue();
        (void)in.Ref();
        (void)in.Object();
    }
    return 0;
}
