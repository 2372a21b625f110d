#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xml/XmlDocument.h"

// The XML service's streaming read: the parser's events handed over in document order, without
// a tree and without holding the whole file, so that memory follows what the handler keeps, not
// the size of the document. The same parser settings as Document::Load: the declared encoding
// (Shift_JIS as CP932), no DTD validation, no external entity or DTD, internal entities
// expanded within libxml2's limits.
namespace kavo::xml {

// Receives the events of one read. Names and text are UTF-8, decoded from the document's
// encoding. A handler returns false to stop the read; StopReason() then says why.
class StreamHandler {
  public:
    virtual ~StreamHandler() = default;
    // An element starts; `prefix` is empty when its name has none.
    virtual bool StartElement(std::string_view prefix, std::string_view localName) = 0;
    virtual bool EndElement() = 0;
    // Character data of the current element (text, CDATA, expanded entities, blanks), in as
    // many pieces as the parser likes.
    virtual bool Characters(std::string_view utf8) = 0;
    virtual std::u16string StopReason() const = 0;
};

// Reads the file in pieces. True when it was read whole and is well-formed; otherwise false with
// `error` set as Document::LastParseError() would be (also when the handler stopped the read).
[[nodiscard]] bool ReadStream(const std::filesystem::path& path, StreamHandler& handler,
                              ParseError& error);
// The same over bytes in memory (a whole document in its declared encoding).
[[nodiscard]] bool ReadStreamBytes(std::string_view bytes, StreamHandler& handler,
                                   ParseError& error);

}  // namespace kavo::xml

namespace kavo::xml {

// Writes elements one after the other, indented, as bytes in the encoding a document declares
// ("" or "UTF-8": UTF-8): the streaming counterpart of building a tree and saving it, for many
// elements. Characters the encoding cannot carry become character references; text is escaped as
// the tree's save escapes it. Every failure throws Error.
class StreamWriter {
  public:
    // `start`: bytes that come before what is written (already in the encoding).
    explicit StreamWriter(const std::string& encoding, std::string start = {});
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void Start(const char* name);
    void End();
    // An element holding `utf8` (which must be valid UTF-8 without characters XML cannot
    // carry); empty text gives an empty element.
    void Element(const char* name, std::string_view utf8);
    // `start` and everything written, the open elements closed.
    std::string Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kavo::xml
