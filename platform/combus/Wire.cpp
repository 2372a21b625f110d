/*
 * Turns the fields of calls and replies into QDataStream bytes and back. WireWriter and WireReader
 * mirror each other: apart from the type in front of a variant nothing in the bytes names a field,
 * so a reader must ask for fields in exactly the order they were written, and a change to one side
 * needs the same change in the other. Objects cross as an ObjRef made and resolved by the codec. A
 * reader's failure sticks, so callers can read a run of fields and ask Ok() once before using
 * them.
 */
#include "platform/combus/Wire.h"

#include <QIODevice>

#include "platform/com/IgnoreFailure.h"
#include "platform/combus/ComBus.h"

namespace kavo::combus {

namespace {

// The version fixes how Qt encodes its types, so processes running different Qt releases still
// agree. Writer and reader must both set it before the first field.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
// A string longer than a message can hold is a malformed message.
constexpr quint32 kMaxTextUnits = kMaxMessageBytes / sizeof(char16_t);

// Value asks this before it writes, so a type listed here also needs a case in the switches of
// WireWriter::Value and WireReader::Value. Byte arrays are the only arrays carried.
bool Carried(com::VARTYPE vt) {
    switch (vt) {
        case com::VT_EMPTY:
        case com::VT_NULL:
        case com::VT_BOOL:
        case com::VT_I4:
        case com::VT_ERROR:
        case com::VT_R8:
        case com::VT_DATE:
        case com::VT_UI1:
        case com::VT_BSTR:
        case com::VT_ARRAY | com::VT_UI1:
        case com::VT_DISPATCH:
        case com::VT_UNKNOWN:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The stream writes into bytes_, which must therefore be declared before out_. The codec is kept
// as a pointer and has to outlive the writer.
WireWriter::WireWriter(const ObjectCodec* codec)
    : out_(&bytes_, QIODevice::WriteOnly), codec_(codec) {
    out_.setVersion(kStreamVersion);
}

// Leaves the writer as it is: a later call returns the same bytes plus whatever was written in
// between.
QByteArray WireWriter::Take() {
    return bytes_;
}

WireWriter& WireWriter::Int(qint32 v) {
    out_ << v;
    return *this;
}

WireWriter& WireWriter::UInt(quint32 v) {
    out_ << v;
    return *this;
}

WireWriter& WireWriter::Bool(bool v) {
    out_ << v;
    return *this;
}

WireWriter& WireWriter::Id(quint64 v) {
    out_ << v;
    return *this;
}

// 16 bytes in all: 4 + 2 + 2, then the eight bytes of data4 with no length in front.
WireWriter& WireWriter::Guid(const com::GUID& g) {
    out_ << quint32(g.data1) << quint16(g.data2) << quint16(g.data3);
    for (std::uint8_t b : g.data4) {
        out_ << quint8(b);
    }
    return *this;
}

// The count is in UTF-16 units, not bytes, and the units follow raw in the machine's byte order:
// "ab" is a count of 2 and then 4 bytes.
WireWriter& WireWriter::Text(const std::u16string& text) {
    out_ << quint32(text.size());
    out_.writeRawData(reinterpret_cast<const char*>(text.data()),
                      static_cast<int>(text.size() * sizeof(char16_t)));
    return *this;
}

// The null flag keeps a null string apart from an empty one: null is the flag alone, empty is a
// false flag and a count of 0.
WireWriter& WireWriter::BstrValue(const com::Bstr& text) {
    out_ << text.IsNull();
    if (!text.IsNull()) {
        Text(text.Value());
    }
    return *this;
}

WireWriter& WireWriter::Ref(const ObjRef& ref) {
    out_ << ref.owner << ref.id << ref.caps;
    return *this;
}

// Without an object or a codec a null reference (id 0) is still written, so the fields after it
// keep their places.
WireWriter& WireWriter::Object(com::IUnknown* object) {
    if (!object || !codec_) {
        return Ref(ObjRef{});
    }
    return Ref(codec_->exportObject(object));
}

bool WireWriter::Carries(const com::Variant& v) {
    return Carried(v.vt());
}

com::HRESULT WireWriter::Value(const com::Variant& v, bool allowByRef) {
    if (v.IsByRef()) {
        const com::Variant target = v.Deref();
        if (!allowByRef || !Carried(target.vt())) {
            return RPC_E_INVALID_DATA;
        }
        // The marker is followed by the target as an ordinary value with its own type: a
        // by-reference VT_I4 takes 2 + 2 + 4 bytes. Passing false below limits this to one level.
        out_ << quint16(com::VT_BYREF | com::VT_VARIANT);
        return Value(target, false);
    }
    // Tested before the type is written, since a type without its value would shift every later
    // field.
    if (!Carried(v.vt())) {
        return RPC_E_INVALID_DATA;
    }
    out_ << quint16(v.vt());
    switch (v.vt()) {
        case com::VT_EMPTY:
        case com::VT_NULL:
            return com::S_OK;
        case com::VT_BOOL:
            out_ << v.BoolValue();
            return com::S_OK;
        case com::VT_I4:
            out_ << qint32(v.IntValue());
            return com::S_OK;
        case com::VT_ERROR:
            out_ << qint32(v.ErrorValue());
            return com::S_OK;
        case com::VT_R8:
            out_ << v.DoubleValue();
            return com::S_OK;
        case com::VT_DATE:
            out_ << v.DateValue().days;
            return com::S_OK;
        case com::VT_UI1:
            out_ << quint8(v.ByteValue());
            return com::S_OK;
        case com::VT_BSTR:
            BstrValue(v.BstrValue());
            return com::S_OK;
        case com::VT_ARRAY | com::VT_UI1: {
            // An empty vector may give a null QByteArray, which the stream marks differently from
            // an empty one; the reader makes an empty vector of both.
            const std::vector<std::uint8_t>& bytes = v.ArrayValue()->Bytes();
            out_ << QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
            return com::S_OK;
        }
        // Both kinds go out as IUnknown; the type already written tells the reader whether to ask
        // for IDispatch.
        case com::VT_DISPATCH:
        case com::VT_UNKNOWN:
            Object(v.UnknownValue());
            return com::S_OK;
        default:
            return RPC_E_INVALID_DATA;
    }
}

WireWriter& WireWriter::Excep(const com::ExcepInfo& info) {
    out_ << quint16(info.code);
    BstrValue(info.source);
    BstrValue(info.description);
    BstrValue(info.helpFile);
    out_ << quint32(info.helpContext) << qint32(info.scode);
    return *this;
}

// The stream shares the bytes, so the caller's array may go away before the reader; the codec may
// not.
WireReader::WireReader(const QByteArray& bytes, const ObjectCodec* codec)
    : in_(bytes), codec_(codec) {
    in_.setVersion(kStreamVersion);
}

// The stream's status covers reads past the end, ok_ covers bytes that were read but make no
// sense. Bytes left over at the end are no error.
bool WireReader::Ok() const {
    return ok_ && in_.status() == QDataStream::Ok;
}

// Gives 0 after a failure, which is also a valid value; only Ok() tells them apart.
qint32 WireReader::Int() {
    qint32 v = 0;
    in_ >> v;
    return Ok() ? v : 0;
}

quint32 WireReader::UInt() {
    quint32 v = 0;
    in_ >> v;
    return Ok() ? v : 0;
}

bool WireReader::Bool() {
    bool v = false;
    in_ >> v;
    return Ok() && v;
}

quint64 WireReader::Id() {
    quint64 v = 0;
    in_ >> v;
    return Ok() ? v : 0;
}

com::GUID WireReader::Guid() {
    quint32 d1 = 0;
    quint16 d2 = 0;
    quint16 d3 = 0;
    in_ >> d1 >> d2 >> d3;
    com::GUID g{d1, d2, d3, {}};
    for (std::uint8_t& b : g.data4) {
        quint8 v = 0;
        in_ >> v;
        b = v;
    }
    return Ok() ? g : com::GUID_NULL;
}

std::u16string WireReader::Text() {
    const quint32 units = UInt();
    // A length beyond what the message holds is malformed (and is not allocated for).
    if (!Ok() || units > kMaxTextUnits ||
        qint64(units) * qint64(sizeof(char16_t)) > in_.device()->bytesAvailable()) {
        Fail();
        return {};
    }
    std::u16string text(units, u'\0');
    // Fits an int because the check above caps units at 8,388,608, which is 16 MB.
    const int bytes = static_cast<int>(units * sizeof(char16_t));
    if (in_.readRawData(reinterpret_cast<char*>(text.data()), bytes) != bytes) {
        Fail();
        return {};
    }
    return text;
}

com::Bstr WireReader::BstrValue() {
    // Bool is false for a string that follows and for a failed read alike, hence the second test.
    if (Bool() || !Ok()) {
        return com::Bstr();
    }
    return com::Bstr(Text());
}

ObjRef WireReader::Ref() {
    ObjRef ref;
    in_ >> ref.owner >> ref.id >> ref.caps;
    // A half-read reference could name the wrong object, so it is dropped whole.
    if (!Ok()) {
        return ObjRef{};
    }
    return ref;
}

// Null can mean a null reference, no codec or a malformed message; Ok() is false only for the
// last.
com::ComPtr<com::IUnknown> WireReader::Object() {
    const ObjRef ref = Ref();
    if (!Ok() || ref.IsNull() || !codec_) {
        return nullptr;
    }
    return codec_->importObject(ref);
}

com::Variant WireReader::Value(bool* byRef) {
    if (byRef) {
        *byRef = false;
    }
    quint16 vt = 0;
    in_ >> vt;
    if (!Ok()) {
        return {};
    }
    if (vt == (com::VT_BYREF | com::VT_VARIANT)) {
        if (!byRef) {
            Fail();
            return {};
        }
        *byRef = true;
        // The null byRef makes a second marker inside the target a malformed message, so nesting
        // cannot recurse further.
        return Value(nullptr);
    }
    switch (vt) {
        case com::VT_EMPTY:
            return {};
        case com::VT_NULL:
            return com::Variant::Null();
        case com::VT_BOOL:
            return com::Variant(Bool());
        case com::VT_I4:
            return com::Variant(std::int32_t{Int()});
        case com::VT_ERROR:
            return com::Variant::Error(Int());
        case com::VT_R8:
        case com::VT_DATE: {
            double d = 0;
            in_ >> d;
            return vt == com::VT_R8 ? com::Variant(d) : com::Variant(com::Date{d});
        }
        case com::VT_UI1: {
            quint8 b = 0;
            in_ >> b;
            return com::Variant::Byte(b);
        }
        case com::VT_BSTR:
            return com::Variant(BstrValue());
        case com::VT_ARRAY | com::VT_UI1: {
            QByteArray bytes;
            in_ >> bytes;
            return com::Variant(
                com::SafeArray(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
        }
        case com::VT_DISPATCH:
        case com::VT_UNKNOWN: {
            com::ComPtr<com::IUnknown> object = Object();
            if (vt == com::VT_UNKNOWN) {
                return com::Variant(object);
            }
            // Stays null when the object is null or has no IDispatch, and the message still counts
            // as well formed.
            com::ComPtr<com::IDispatch> dispatch;
            if (object) {
                IgnoreFailure(object->QueryInterface(com::IDispatch::iid,
                                                     dispatch.ReleaseAndGetVoidAddress()),
                              "an object without IDispatch travels as an empty dispatch");
            }
            return com::Variant(dispatch);
        }
        // The size of an unknown type's value is not known, so nothing after it could be read
        // either.
        default:
            Fail();
            return {};
    }
}

com::ExcepInfo WireReader::Excep() {
    com::ExcepInfo info;
    quint16 code = 0;
    in_ >> code;
    info.code = code;
    info.source = BstrValue();
    info.description = BstrValue();
    info.helpFile = BstrValue();
    quint32 context = 0;
    qint32 scode = 0;
    in_ >> context >> scode;
    info.helpContext = context;
    info.scode = scode;
    return info;
}

}  // namespace kavo::combus
