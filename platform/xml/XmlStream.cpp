/*
 * Reads XML as a stream of events and writes it element by element, without building a tree of the
 * elements. Run feeds pieces from memory or a file to libxml2's push parser, whose callbacks find
 * the Session through the parser context and call the handler; a handler that returns false stops
 * the parse and supplies the reason. StreamWriter goes the other way: libxml2 formats and encodes
 * into State::bytes, and Finish closes what is open and hands the bytes over, after which the
 * writer is spent.
 */
#include "platform/xml/XmlStream.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlwriter.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/com/IgnoreFailure.h"
#include "platform/xml/LibxmlSetup.h"
#include "platform/xml/Utf16.h"

namespace kavo::xml {

namespace {

// One push-parser pass. Pieces of this size are read from a file and handed to the parser.
constexpr std::size_t kPieceBytes = 64 * 1024;

struct Session {
    StreamHandler& handler;
    xmlParserCtxtPtr ctxt = nullptr;
    bool stopped = false;

    // `stopped` is kept apart from the parser's own state because a fatal error also sets
    // disableSAX, and Run has to tell the two apart.
    void Check(bool goOn) {
        if (!goOn && !stopped) {
            stopped = true;
            xmlStopParser(ctxt);
        }
    }
};

// No user data is given to xmlCreatePushParserCtxt, so libxml2 passes the parser context itself,
// as the kept SAX2 callbacks need. The session therefore travels in _private.
Session& Of(void* context) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<Session*>(ctxt->_private);
}

std::string_view View(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// Attributes and namespace URIs are not handed on. The views point into libxml2's memory and hold
// only during the call, so a handler has to copy what it keeps.
void OnStart(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int,
             const xmlChar**, int, int, const xmlChar**) {
    Session& s = Of(context);
    if (!s.stopped) {
        s.Check(s.handler.StartElement(View(prefix), View(localName)));
    }
}

void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Session& s = Of(context);
    if (!s.stopped) {
        s.Check(s.handler.EndElement());
    }
}

// One run of text may arrive in several calls, so a handler has to join the parts up to the next
// element event. CDATA and white space between elements come here too.
void OnCharacters(void* context, const xmlChar* text, int length) {
    Session& s = Of(context);
    if (!s.stopped && length > 0) {
        s.Check(s.handler.Characters(std::string_view(reinterpret_cast<const char*>(text),
                                                      static_cast<std::size_t>(length))));
    }
}

// SAX2's own callbacks keep the document type and entity declarations (so internal entities
// expand as they do for a tree); elements, text, comments and instructions come to us or go.
xmlSAXHandler MakeHandler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.startElementNs = OnStart;
    sax.endElementNs = OnEnd;
    sax.characters = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.ignorableWhitespace = OnCharacters;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    return sax;
}

struct ContextFree {
    void operator()(xmlParserCtxtPtr ctxt) const {
        // The kept SAX2 callbacks build myDoc for the declarations, and xmlFreeParserCtxt does not
        // free it.
        if (ctxt->myDoc != nullptr) {
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
        }
        xmlFreeParserCtxt(ctxt);
    }
};

// Runs the parser over the pieces `next` gives (false at the end, or with `readFailed` set).
template <typename NextPiece>
bool Run(StreamHandler& handler, ParseError& error, NextPiece next) {
    detail::InitLibxml();
    error = ParseError{};
    detail::ErrorCapture capture;
    xmlSAXHandler sax = MakeHandler();
    // Declared before `ctxt`, so it is still alive when the context that points to it is
    // destroyed.
    Session session{handler};
    std::string_view piece;
    bool readFailed = false;
    const bool any = next(piece, readFailed);
    if (!any && !readFailed) {
        // The push parser has nothing to say about no bytes at all; the tree's parser does.
        Document empty;
        IgnoreFailure(empty.LoadBytes(std::string_view("", 0)),
                      "only the parser's error is wanted");
        error = empty.LastParseError();
        return false;
    }
    std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(
        xmlCreatePushParserCtxt(&sax, nullptr, any ? piece.data() : nullptr,
                                any ? static_cast<int>(piece.size()) : 0, nullptr));
    if (!ctxt) {
        error.reason = u"out of memory";
        return false;
    }
    // Creating the context only buffers the first piece; parsing starts with xmlParseChunk, so the
    // session and the options are in place before the first callback.
    ctxt->_private = &session;
    session.ctxt = ctxt.get();
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NOENT | XML_PARSE_NONET);
    while (any && !session.stopped && !readFailed && next(piece, readFailed)) {
        xmlParseChunk(ctxt.get(), piece.data(), static_cast<int>(piece.size()), 0);
        if (ctxt->disableSAX != 0 && !session.stopped) {
            break;  // a fatal error: the rest cannot change the answer
        }
    }
    // The closing call tells the parser that no more input comes, so that a cut-off document is
    // found to be incomplete. A document of a single piece is parsed only here.
    if (!session.stopped && !readFailed) {
        xmlParseChunk(ctxt.get(), nullptr, 0, 1);
    }
    if (readFailed) {
        error.reason = u"the file cannot be read";
        return false;
    }
    if (session.stopped) {
        error.reason = handler.StopReason();
        error.line = xmlSAX2GetLineNumber(ctxt.get());
        return false;
    }
    // This is stricter than LoadBytes: a captured error fails the read even if the document counts
    // as well-formed, as with an undeclared namespace prefix.
    if (ctxt->wellFormed == 0 || capture.HasError()) {
        error.reason = capture.HasError() ? capture.Describe()
                                          : std::u16string(u"the document is not well-formed");
        error.line = capture.Line();
        return false;
    }
    return true;
}

}  // namespace

bool ReadStreamBytes(std::string_view bytes, StreamHandler& handler, ParseError& error) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error = ParseError{u"the document is too large", 0};
        return false;
    }
    std::size_t at = 0;
    return Run(handler, error, [&](std::string_view& piece, bool&) {
        if (at >= bytes.size()) {
            return false;
        }
        // substr shortens the last piece: 100,000 bytes come as 65,536 and 34,464, and the third
        // call returns false.
        piece = bytes.substr(at, kPieceBytes);
        at += piece.size();
        return true;
    });
}

bool ReadStream(const std::filesystem::path& path, StreamHandler& handler, ParseError& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        error = ParseError{detail::Utf8ToUtf16(std::string(exists ? "the file cannot be read: "
                                                                  : "file not found: ") +
                                               path.string()),
                           0};
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
    bool failed = false;
    const bool ok = Run(handler, error, [&](std::string_view& piece, bool& readFailed) {
        const std::size_t got = std::fread(buffer.get(), 1, kPieceBytes, file.get());
        if (got == 0) {
            // fread gives 0 both at the end and on an error; ferror tells them apart. `failed`
            // carries the answer out of Run for the message with the path.
            readFailed = std::ferror(file.get()) != 0;
            failed = readFailed;
            return false;
        }
        piece = std::string_view(buffer.get(), got);
        return true;
    });
    if (failed) {
        error = ParseError{detail::Utf8ToUtf16("the file cannot be read: " + path.string()), 0};
    }
    return ok;
}

}  // namespace kavo::xml

// --- StreamWriter -------------------------------------------------------------------------------

namespace kavo::xml {

struct StreamWriter::State {
    std::string bytes;
    xmlOutputBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
    int open = 0;

    static int Write(void* context, const char* data, int length) {
        static_cast<State*>(context)->bytes.append(data, static_cast<std::size_t>(length));
        return length;
    }
    static int Close(void*) { return 0; }

    void Check(int result) const {
        if (result < 0) {
            throw Error(u"the data could not be written");
        }
    }
};

StreamWriter::StreamWriter(const std::string& encoding, std::string start)
    : state_(std::make_unique<State>()) {
    // `start` goes out without conversion, so it has to be in the target encoding already. No XML
    // declaration is written here; one has to come in `start`.
    state_->bytes = std::move(start);
    detail::InitLibxml();
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (!encoding.empty()) {
        // InitLibxml has run by now, so the CP932 aliases apply to this lookup. An empty name
        // leaves the handler null, and the output stays UTF-8.
        handler = xmlFindCharEncodingHandler(encoding.c_str());
        if (handler == nullptr) {
            throw Error(detail::Utf8ToUtf16("unknown encoding " + encoding));
        }
    }
    state_->buffer = xmlOutputBufferCreateIO(&State::Write, &State::Close, state_.get(), handler);
    if (state_->buffer == nullptr) {
        throw Error(u"out of memory");
    }
    state_->writer = xmlNewTextWriter(state_->buffer);  // takes the buffer
    if (state_->writer == nullptr) {
        xmlOutputBufferClose(state_->buffer);
        throw Error(u"out of memory");
    }
    xmlTextWriterSetIndent(state_->writer, 1);
    xmlTextWriterSetIndentString(state_->writer, BAD_CAST "  ");
}

StreamWriter::~StreamWriter() {
    // Freeing the writer can still call Write, which works because state_ is destroyed only after
    // this body.
    if (state_->writer != nullptr) {
        xmlFreeTextWriter(state_->writer);
    }
}

void StreamWriter::Start(const char* name) {
    state_->Check(xmlTextWriterStartElement(state_->writer, BAD_CAST name));
    ++state_->open;
}

void StreamWriter::End() {
    state_->Check(xmlTextWriterEndElement(state_->writer));
    --state_->open;
}

void StreamWriter::Element(const char* name, std::string_view utf8) {
    state_->Check(xmlTextWriterStartElement(state_->writer, BAD_CAST name));
    if (!utf8.empty()) {
        // The writer needs a terminated string, which a view does not promise; a NUL inside the
        // text ends it. Empty text skips this and gives "<name/>".
        const std::string text(utf8);
        state_->Check(xmlTextWriterWriteString(state_->writer, BAD_CAST text.c_str()));
    }
    state_->Check(xmlTextWriterEndElement(state_->writer));
}

std::string StreamWriter::Finish() {
    while (state_->open > 0) {
        End();
    }
    state_->Check(xmlTextWriterFlush(state_->writer));
    xmlFreeTextWriter(state_->writer);  // closes the buffer, writing what it still holds
    // Null keeps the destructor from freeing it again; nothing can be written after this.
    state_->writer = nullptr;
    while (!state_->bytes.empty() && state_->bytes.back() == '\n') {
        state_->bytes.pop_back();
    }
    return std::move(state_->bytes);
}

}  // namespace kavo::xml
