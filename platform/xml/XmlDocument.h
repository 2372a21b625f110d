#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The XML document service: load a file, walk and edit its element tree, save it again.
// Text crosses this interface as UTF-16. Every failing operation throws kavo::xml::Error; only
// Document::Load reports a parse failure by its result (with LastParseError() for the reason).
//
// Parsing never validates against a DTD, never loads an external DTD or entity (no network, no
// file inclusion) and keeps libxml2's default size limits. A document declared "Shift_JIS" is
// read and written as CP932, so that "~" and "\" stay themselves.

namespace kavo::xml {

// A raised error of the service; Description() is the text callers append to their messages.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::u16string& description);
    const std::u16string& Description() const noexcept { return description_; }

  private:
    std::u16string description_;
};

// Why the last Load failed: the parser's message with its line number (line 0 when the file
// could not be read at all).
struct ParseError {
    std::u16string reason;
    int line = 0;
};

enum class NodeType {
    Element,
    Text,
    CData,
    Comment,
    ProcessingInstruction,
    EntityReference,
    Other
};

class Node;
using NodeList = std::vector<Node>;

namespace detail {
struct DocumentState;
}

// A handle to one node of a document. A default-constructed Node is "none" (false in a boolean
// context). A handle keeps its document alive; every method but the queries below throws Error
// on "none".
class Node {
  public:
    Node() = default;

    explicit operator bool() const noexcept { return node_ != nullptr; }
    bool IsElement() const noexcept;
    NodeType Type() const;

    // The tag name of an element; "#text", "#comment", "#cdata-section" for the others.
    std::u16string TagName() const;

    // Child nodes in document order (text and comments included).
    NodeList ChildNodes() const;

    // The attribute's text, or nullopt when the element has no such attribute.
    std::optional<std::u16string> Attribute(std::u16string_view name) const;

    // The concatenated text of this node and its descendants.
    std::u16string Text() const;
    // Replaces the element's content by one text node. Characters XML cannot carry (control
    // characters other than TAB, LF, CR; U+FFFE, U+FFFF) are dropped and unpaired surrogates
    // become U+FFFD, so that what is saved can always be loaded again.
    void SetText(std::u16string_view text);

    // Elements reached by a relative path of element names separated by "/"
    // ("targetdatas/item"), in document order. A path starting with "/" starts at the document.
    NodeList SelectNodes(std::u16string_view path) const;
    // The first element SelectNodes would give, or none.
    Node SelectSingleNode(std::u16string_view path) const;

    // Appends `child` (an element of the same document, moved if it already has a parent) as
    // the last child; returns it.
    Node AppendChild(const Node& child);

    bool operator==(const Node& other) const noexcept { return node_ == other.node_; }

  private:
    friend class Document;
    Node(std::shared_ptr<detail::DocumentState> doc, void* node)
        : doc_(std::move(doc)), node_(node) {}
    void* Require() const;

    std::shared_ptr<detail::DocumentState> doc_;
    void* node_ = nullptr;  // xmlNode*
};

class Document {
  public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Loading is always synchronous, validation and external resolution always off; these
    // record the caller's wish for code that sets them, and change nothing.
    void SetAsync(bool on) noexcept { async_ = on; }
    void SetValidateOnParse(bool on) noexcept { validateOnParse_ = on; }
    void SetResolveExternals(bool on) noexcept { resolveExternals_ = on; }

    // Reads and parses the file, in the encoding the document declares. True when it was read
    // and is well-formed; otherwise false, the previous content is dropped and LastParseError()
    // says why.
    [[nodiscard]] bool Load(const std::filesystem::path& path);
    // The same for bytes in memory (a whole document, in its declared encoding).
    [[nodiscard]] bool LoadBytes(std::string_view bytes);
    const ParseError& LastParseError() const noexcept { return parseError_; }

    // The root element, or none (an empty document).
    Node DocumentElement() const;
    NodeList SelectNodes(std::u16string_view path) const;
    Node SelectSingleNode(std::u16string_view path) const;

    // A new element of this document, not yet in the tree. Throws Error on an invalid name.
    Node CreateElement(std::u16string_view tagName);

    // The encoding the document declares ("" when it declares none).
    std::string DeclaredEncoding() const;

    // The whole document with its own XML declaration, in the encoding it declares (UTF-8 when
    // it declares none). Characters that encoding cannot carry become character references.
    std::string SaveToBytes() const;
    // Writes SaveToBytes() to the file, replacing it atomically; throws Error on failure (the
    // old file is then untouched).
    void Save(const std::filesystem::path& path) const;

  private:
    std::shared_ptr<detail::DocumentState> state_;
    ParseError parseError_;
    bool async_ = false;
    bool validateOnParse_ = false;
    bool resolveExternals_ = false;
};

// An empty document; the stand-in for creating "Microsoft.XMLDOM".
std::unique_ptr<Document> CreateDocument();

}  // namespace kavo::xml
