/*
 * Parses XML into a libxml2 tree and lets callers search, edit and save it through light handles.
 * Document holds a shared DocumentState, and a Node holds the same state plus a raw node pointer,
 * so the tree outlives the Document while handles remain. Loading swaps in a new state, which
 * leaves older handles on the old tree. Both classes search through Select, which walks the names
 * ParsePath has split. Edits put the nodes they cut out on the state's loose list instead of
 * freeing them.
 */
#include "platform/xml/XmlDocument.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/file/AtomicFile.h"
#include "platform/xml/LibxmlSetup.h"
#include "platform/xml/Utf16.h"

namespace kavo::xml {

namespace detail {

// Owns the libxml2 tree, and every node that was created or cut out of the tree, so that node
// handles never dangle while their document lives.
struct DocumentState {
    xmlDocPtr doc = nullptr;
    std::vector<xmlNodePtr> loose;

    explicit DocumentState(xmlDocPtr d) : doc(d) {}
    ~DocumentState() {
        for (xmlNodePtr n : loose) {
            if (n->parent == nullptr) {
                xmlFreeNode(n);
            }
        }
        xmlFreeDoc(doc);
    }
    DocumentState(const DocumentState&) = delete;
    DocumentState& operator=(const DocumentState&) = delete;
};

}  // namespace detail

namespace {

using detail::ErrorCapture;
using detail::InitLibxml;
using detail::Utf16ToUtf8;
using detail::Utf8ToUtf16;

std::string ToUtf8(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

std::u16string FromXmlChars(const xmlChar* s) {
    return s == nullptr ? std::u16string() : Utf8ToUtf16(reinterpret_cast<const char*>(s));
}

const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// The new tree has no root, so DocumentElement() gives none until a load succeeds.
std::shared_ptr<detail::DocumentState> NewEmptyState() {
    InitLibxml();
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (doc == nullptr) {
        throw Error(u"out of memory");
    }
    return std::make_shared<detail::DocumentState>(doc);
}

// "prefix:name" of an element (or just "name"), compared without conversion.
bool HasName(xmlNodePtr n, const std::string& want) {
    const auto* name = reinterpret_cast<const char*>(n->name);
    if (n->ns == nullptr || n->ns->prefix == nullptr) {
        return want == name;
    }
    const auto* prefix = reinterpret_cast<const char*>(n->ns->prefix);
    const std::size_t p = std::strlen(prefix);
    // The size test keeps p + 1 within `want`, as compare() throws beyond the end. With prefix "a"
    // and want "a:item", p is 1: "a" matches, want[1] is ':', and "item" is compared with the
    // name. The prefix is matched as written; the namespace URI plays no part.
    return want.size() > p && want.compare(0, p, prefix) == 0 && want[p] == ':' &&
           want.compare(p + 1, std::string::npos, name) == 0;
}

std::u16string QualifiedName(xmlNodePtr n) {
    std::string name;
    if (n->ns != nullptr && n->ns->prefix != nullptr) {
        name = reinterpret_cast<const char*>(n->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(n->name);
    return Utf8ToUtf16(name);
}

// Splits "a/b/c" into names; a leading "/" is reported through `absolute`.
std::vector<std::string> ParsePath(std::u16string_view path, bool& absolute) {
    absolute = !path.empty() && path.front() == u'/';
    if (absolute) {
        path.remove_prefix(1);
    }
    std::vector<std::string> names;
    while (true) {
        const auto slash = path.find(u'/');
        const std::u16string_view part = path.substr(0, slash);
        std::string name = Utf16ToUtf8(part);
        // An empty part fails, so "", "/", "a//b" and "a/" all throw. So do wildcards, predicates
        // and attribute steps such as "*", "item[1]" and "@id", since they are not qualified
        // names.
        if (part.empty() || xmlValidateQName(X(name), 0) != 0) {
            throw Error(u"unsupported node path: " + std::u16string(path));
        }
        names.push_back(std::move(name));
        if (slash == std::u16string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return names;
}

// Walks the path one level at a time: `current` holds the nodes matched so far, and each step
// replaces it with their matching child elements. Parents are visited in document order and a node
// has one parent, so the result keeps that order without duplicates. `makeNode` comes from the
// calling member because the Node constructor is private.
NodeList Select(const std::shared_ptr<detail::DocumentState>& state, xmlNodePtr context,
                std::u16string_view path, bool firstOnly, auto makeNode) {
    bool absolute = false;
    const std::vector<std::string> names = ParsePath(path, absolute);
    // An xmlDoc begins with the same fields as an xmlNode, so it can stand as the starting parent.
    // The root element is among its children, so an absolute path has to name the root first.
    std::vector<xmlNodePtr> current{absolute ? reinterpret_cast<xmlNodePtr>(state->doc) : context};
    for (std::size_t step = 0; step < names.size() && !current.empty(); ++step) {
        const std::string& want = names[step];
        const bool last = step + 1 == names.size();
        std::vector<xmlNodePtr> next;
        for (xmlNodePtr parent : current) {
            for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE && HasName(c, want)) {
                    next.push_back(c);
                    // Stopping early is right only on the last step. For "a/b" with two "a"
                    // elements of which only the second has a "b", ending the first step at one
                    // match would lose the result.
                    if (last && firstOnly) {
                        break;
                    }
                }
            }
            if (last && firstOnly && !next.empty()) {
                break;
            }
        }
        current = std::move(next);
    }
    NodeList result;
    result.reserve(current.size());
    for (xmlNodePtr n : current) {
        result.push_back(makeNode(n));
    }
    return result;
}

// Whether all children are whitespace-only text nodes (and there is at least one).
bool IsBlankTextOnly(xmlNodePtr n) {
    if (n->children == nullptr) {
        return false;
    }
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        if (c->type != XML_TEXT_NODE || xmlIsBlankNode(c) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

Error::Error(const std::u16string& description)
    : std::runtime_error(ToUtf8(description)), description_(description) {}

// --- Node -------------------------------------------------------------------------------------

void* Node::Require() const {
    if (node_ == nullptr) {
        throw Error(u"the node does not exist");
    }
    return node_;
}

bool Node::IsElement() const noexcept {
    return node_ != nullptr && static_cast<xmlNodePtr>(node_)->type == XML_ELEMENT_NODE;
}

NodeType Node::Type() const {
    switch (static_cast<xmlNodePtr>(Require())->type) {
        case XML_ELEMENT_NODE:
            return NodeType::Element;
        case XML_TEXT_NODE:
            return NodeType::Text;
        case XML_CDATA_SECTION_NODE:
            return NodeType::CData;
        case XML_COMMENT_NODE:
            return NodeType::Comment;
        case XML_PI_NODE:
            return NodeType::ProcessingInstruction;
        case XML_ENTITY_REF_NODE:
            return NodeType::EntityReference;
        default:
            return NodeType::Other;
    }
}

std::u16string Node::TagName() const {
    auto* n = static_cast<xmlNodePtr>(Require());
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_PI_NODE:
        case XML_ENTITY_REF_NODE:
            return QualifiedName(n);
        case XML_TEXT_NODE:
            return u"#text";
        case XML_CDATA_SECTION_NODE:
            return u"#cdata-section";
        case XML_COMMENT_NODE:
            return u"#comment";
        default:
            return FromXmlChars(n->name);
    }
}

NodeList Node::ChildNodes() const {
    auto* n = static_cast<xmlNodePtr>(Require());
    NodeList result;
    if (n->type == XML_ENTITY_REF_NODE) {
        return result;  // its children belong to the entity declaration
    }
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        result.push_back(Node(doc_, c));
    }
    return result;
}

std::optional<std::u16string> Node::Attribute(std::u16string_view name) const {
    auto* n = static_cast<xmlNodePtr>(Require());
    if (n->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    const std::string key = Utf16ToUtf8(name);
    // xmlGetProp allocates a copy that has to go back through xmlFree. An attribute with an empty
    // value gives a non-null pointer, so it is returned as an empty string and not as nullopt.
    xmlChar* value = xmlGetProp(n, X(key));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::u16string text = FromXmlChars(value);
    xmlFree(value);
    return text;
}

std::u16string Node::Text() const {
    auto* n = static_cast<xmlNodePtr>(Require());
    xmlChar* content = xmlNodeGetContent(n);
    std::u16string text = FromXmlChars(content);
    xmlFree(content);
    return text;
}

void Node::SetText(std::u16string_view text) {
    auto* n = static_cast<xmlNodePtr>(Require());
    if (n->type != XML_ELEMENT_NODE) {
        throw Error(u"only an element's text can be set");
    }
    // Children are cut out rather than freed: handles to them may still exist.
    while (n->children != nullptr) {
        xmlNodePtr child = n->children;
        xmlUnlinkNode(child);
        doc_->loose.push_back(child);
    }
    const std::string utf8 = Utf16ToUtf8(text, /*xmlCharsOnly=*/true);
    // An empty text, or one whose characters were all dropped, leaves the element with no children
    // at all.
    if (utf8.empty()) {
        return;
    }
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        throw Error(u"text too long");
    }
    // The text is taken literally: "&" and "<" are stored as they are and escaped on saving. The
    // length parameter is an int, hence the size test above. With the old children gone,
    // xmlAddChild has no text node to merge this one into.
    xmlNodePtr textNode = xmlNewDocTextLen(doc_->doc, X(utf8), static_cast<int>(utf8.size()));
    if (textNode == nullptr || xmlAddChild(n, textNode) == nullptr) {
        xmlFreeNode(textNode);
        throw Error(u"out of memory");
    }
}

NodeList Node::SelectNodes(std::u16string_view path) const {
    auto* n = static_cast<xmlNodePtr>(Require());
    return Select(doc_, n, path, false, [this](xmlNodePtr c) { return Node(doc_, c); });
}

Node Node::SelectSingleNode(std::u16string_view path) const {
    auto* n = static_cast<xmlNodePtr>(Require());
    NodeList found = Select(doc_, n, path, true, [this](xmlNodePtr c) { return Node(doc_, c); });
    return found.empty() ? Node() : found.front();
}

Node Node::AppendChild(const Node& child) {
    auto* parent = static_cast<xmlNodePtr>(Require());
    auto* c = static_cast<xmlNodePtr>(child.Require());
    if (parent->type != XML_ELEMENT_NODE || c->type != XML_ELEMENT_NODE) {
        throw Error(u"only elements can be appended to elements");
    }
    // A handle keeps only its own document's state alive, so trees must not share nodes. Elements
    // created before a Load or LoadBytes belong to the replaced state and are refused here too.
    if (child.doc_ != doc_) {
        throw Error(u"the node belongs to another document");
    }
    // Climbs from the new parent to the document node. Appending "a" to its own child "b" visits p
    // = b, then p = a, and throws; without this the two would contain each other and a walk over
    // them would not end.
    for (xmlNodePtr p = parent; p != nullptr; p = p->parent) {
        if (p == c) {
            throw Error(u"a node cannot be appended to itself or to its descendant");
        }
    }
    // The loop above already catches the root when the parent lies in the tree. This catches it
    // when the parent is an element outside the tree, where the move would leave the document
    // without a root.
    if (c->parent == reinterpret_cast<xmlNodePtr>(doc_->doc)) {
        throw Error(u"the document element cannot be moved");
    }
    // The element leaves its old place before the blank test, which matters when it is moved
    // within one parent: in "<p>\n<c/></p>" only the blank text is then left, and it is dropped.
    if (c->parent != nullptr) {
        xmlUnlinkNode(c);
        doc_->loose.push_back(c);
    }
    // Blank text beside element children is layout (the template's "<oskel>\n</oskel>"):
    // dropping it lets the saved file be indented.
    if (IsBlankTextOnly(parent)) {
        while (parent->children != nullptr) {
            xmlNodePtr blank = parent->children;
            xmlUnlinkNode(blank);
            doc_->loose.push_back(blank);
        }
    }
    if (xmlAddChild(parent, c) == nullptr) {
        throw Error(u"the node could not be appended");
    }
    return child;
}

// --- Document ---------------------------------------------------------------------------------

Document::Document() : state_(NewEmptyState()) {}
Document::~Document() = default;
// Moving leaves the source with a null state_, which the tree methods dereference, so it has to be
// loaded or assigned again before further use.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

bool Document::Load(const std::filesystem::path& path) {
    std::optional<std::string> bytes = kavo::file::ReadWholeFile(path);
    if (!bytes) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        state_ = NewEmptyState();
        parseError_ = ParseError{
            Utf8ToUtf16(std::string(exists ? "the file cannot be read: " : "file not found: ") +
                        path.string()),
            0};
        return false;
    }
    return LoadBytes(*bytes);
}

bool Document::LoadBytes(std::string_view bytes) {
    InitLibxml();
    // The empty state goes in before any check, so each failure below leaves a valid document
    // without a root instead of the earlier content.
    state_ = NewEmptyState();
    parseError_ = ParseError{};
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        parseError_.reason = u"the document is too large";
        return false;
    }
    ErrorCapture capture;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        parseError_.reason = u"out of memory";
        return false;
    }
    // Entities are expanded within libxml2's amplification limits (no XML_PARSE_HUGE);
    // external ones go to RefuseExternalEntity. Blank-only text between elements is dropped.
    const int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOBLANKS;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      nullptr, options);
    // The flag has to be read before the context is freed. An error that libxml2 recovers from,
    // such as an undeclared namespace prefix, sets the capture but does not fail the load.
    const bool wellFormed = doc != nullptr && ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    if (!wellFormed) {
        xmlFreeDoc(doc);
        parseError_.reason = capture.HasError()
                                 ? capture.Describe()
                                 : std::u16string(u"the document is not well-formed");
        parseError_.line = capture.Line();
        return false;
    }
    state_ = std::make_shared<detail::DocumentState>(doc);
    return true;
}

Node Document::DocumentElement() const {
    xmlNodePtr root = xmlDocGetRootElement(state_->doc);
    return root == nullptr ? Node() : Node(state_, root);
}

NodeList Document::SelectNodes(std::u16string_view path) const {
    // The document node is also the context, so "a/b" and "/a/b" give the same elements here.
    return Select(state_, reinterpret_cast<xmlNodePtr>(state_->doc), path, false,
                  [this](xmlNodePtr c) { return Node(state_, c); });
}

Node Document::SelectSingleNode(std::u16string_view path) const {
    NodeList found = Select(state_, reinterpret_cast<xmlNodePtr>(state_->doc), path, true,
                            [this](xmlNodePtr c) { return Node(state_, c); });
    return found.empty() ? Node() : found.front();
}

Node Document::CreateElement(std::u16string_view tagName) {
    const std::string name = Utf16ToUtf8(tagName);
    if (name.empty() || xmlValidateQName(X(name), 0) != 0) {
        throw Error(u"invalid element name: " + std::u16string(tagName));
    }
    // A prefixed name such as "p:item" is stored whole, with no namespace attached. HasName and
    // QualifiedName then take their branch without a prefix and still work with "p:item".
    xmlNodePtr n = xmlNewDocNode(state_->doc, nullptr, X(name), nullptr);
    if (n == nullptr) {
        throw Error(u"out of memory");
    }
    state_->loose.push_back(n);
    return Node(state_, n);
}

std::string Document::DeclaredEncoding() const {
    const auto* encoding = reinterpret_cast<const char*>(state_->doc->encoding);
    return encoding == nullptr ? std::string() : std::string(encoding);
}

std::string Document::SaveToBytes() const {
    ErrorCapture capture;
    xmlChar* mem = nullptr;
    int size = 0;
    const char* encoding = reinterpret_cast<const char*>(state_->doc->encoding);
    // The final 1 asks for indentation. libxml2 does not indent inside an element that holds text,
    // so this relies on blank text having been dropped in LoadBytes and AppendChild.
    xmlDocDumpFormatMemoryEnc(state_->doc, &mem, &size, encoding, 1);
    if (mem == nullptr) {
        throw Error(capture.HasError() ? capture.Describe()
                                       : std::u16string(u"the document could not be written"));
    }
    std::string bytes(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    return bytes;
}

void Document::Save(const std::filesystem::path& path) const {
    // The bytes are complete before the file is touched, so a document that cannot be serialized
    // throws before any writing starts.
    const std::string bytes = SaveToBytes();
    std::string error;
    if (!kavo::file::WriteFileAtomically(path, bytes, &error)) {
        throw Error(Utf8ToUtf16("cannot write " + path.string() + ": " + error));
    }
}

std::unique_ptr<Document> CreateDocument() {
    return std::make_unique<Document>();
}

}  // namespace kavo::xml
