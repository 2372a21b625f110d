#pragma once

// The byte form of what crosses the bus: every call and reply carries one byte array written
// with QDataStream. Readers check the stream after every field, so a short or malformed message
// fails the call instead of reading past its end.

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"

namespace kavo::combus {

// The largest payload one call or reply may carry. Bigger messages (the bus allows 128 MB) are
// refused unread and never sent: nothing the suite passes comes near it.
inline constexpr std::uint32_t kMaxMessageBytes = 16u * 1024u * 1024u;

// What an object answers besides IUnknown, found when it is first handed out.
enum Capability : std::uint32_t {
    kCanDispatch = 0x1,
    kCanEnumString = 0x2,
    kCanConnectionPointContainer = 0x4,
    kCanConnectionPoint = 0x8,
    kCanClassFactory = 0x10,
};

// An object as another process refers to it: the owner's unique bus name and its table id.
// A reference crosses only between its owner and one other process: an object a process holds
// as a proxy goes back to its owner as the owner's reference, and to a third process as an
// object of the forwarding process.
struct ObjRef {
    QString owner;
    quint64 id = 0;
    quint32 caps = 0;
    bool IsNull() const { return id == 0; }
};

// Turns a local or proxied object into a reference for the message's receiver, and back.
struct ObjectCodec {
    std::function<ObjRef(com::IUnknown* object)> exportObject;
    std::function<com::ComPtr<com::IUnknown>(const ObjRef& ref)> importObject;
};

class WireWriter {
  public:
    explicit WireWriter(const ObjectCodec* codec = nullptr);
    QByteArray Take();

    WireWriter& Int(qint32 v);
    WireWriter& UInt(quint32 v);
    WireWriter& Bool(bool v);
    WireWriter& Id(quint64 v);
    WireWriter& Guid(const com::GUID& g);
    WireWriter& Text(const std::u16string& text);
    WireWriter& BstrValue(const com::Bstr& text);
    WireWriter& Ref(const ObjRef& ref);
    WireWriter& Object(com::IUnknown* object);
    // RPC_E_INVALID_DATA (and nothing written) for a value the transport cannot carry. A
    // by-reference value is written as its target, flagged, when allowByRef.
    [[nodiscard]] com::HRESULT Value(const com::Variant& v, bool allowByRef = false);
    // Whether Value would carry v (without by-reference values).
    static bool Carries(const com::Variant& v);
    WireWriter& Excep(const com::ExcepInfo& info);

  private:
    QByteArray bytes_;
    QDataStream out_;
    const ObjectCodec* codec_;
};

class WireReader {
  public:
    WireReader(const QByteArray& bytes, const ObjectCodec* codec = nullptr);
    bool Ok() const;

    qint32 Int();
    quint32 UInt();
    bool Bool();
    quint64 Id();
    com::GUID Guid();
    std::u16string Text();
    com::Bstr BstrValue();
    ObjRef Ref();
    com::ComPtr<com::IUnknown> Object();
    // byRef (may be null) tells whether the sender passed the value by reference; without it a
    // by-reference value is a malformed message.
    com::Variant Value(bool* byRef = nullptr);
    com::ExcepInfo Excep();

  private:
    void Fail() { ok_ = false; }
    QDataStream in_;
    const ObjectCodec* codec_;
    bool ok_ = true;
};

}  // namespace kavo::combus
