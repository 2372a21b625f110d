/*
 * Turns the text form of a type library into a TypeLibrary. LoadTypeLibOfProgram tries its paths
 * through LoadTypeLib, which checks and reads a file whole before ParseTypeLib goes through it
 * line by line. The parser works on views into the text and copies what it keeps. Its main state
 * is which block was opened last: members and class interfaces are added to the last element of
 * the matching vector, so statement order carries meaning. One bad line discards the whole result.
 */
#include "server/shell/TypeLibFile.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text/AnsiText.h"
#include "platform/text/AsciiText.h"

namespace kavo::shell {

namespace {

// Blanks before a part are spaces and tabs; after it the CR of a CRLF line end goes with them.
std::string_view TrimPart(std::string_view s) {
    return text::TrimRightAscii(text::TrimLeftAscii(s), " \t\r");
}

// Splits off the first word of `s`.
std::string_view TakeWord(std::string_view& s) {
    // From "IFoo  {id} dual" this returns "IFoo" and leaves "{id} dual". When nothing is left it
    // returns an empty word, which callers treat as a missing part.
    s = TrimPart(s);
    std::size_t end = s.find_first_of(" \t");
    std::string_view word = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view{} : TrimPart(s.substr(end));
    return word;
}

// The whole text must be the number: "12x" stops early and is refused, and so is "70000" for a
// 16-bit field. The output may already be written when a trailing character causes the refusal.
template <typename N>
bool ParseNumber(std::string_view text, N* out, int base = 10) {
    if (text.empty()) {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Parses what follows the kind word. "propget 5 Item(long i): string" gives dispid 5, result
// "string", params "long i" and name "Item", cutting the result off first, then the parameters.
// The member may be partly filled when this returns false.
bool ParseMember(std::string_view kind, std::string_view rest, TypeLibMember* member) {
    if (kind == "method") {
        member->kind = TypeLibMember::Kind::Method;
    } else if (kind == "propget") {
        member->kind = TypeLibMember::Kind::PropGet;
    } else if (kind == "propput") {
        member->kind = TypeLibMember::Kind::PropPut;
    } else {
        return false;
    }
    if (!ParseNumber(TakeWord(rest), &member->dispid)) {
        return false;
    }
    // The first colon splits off the result, so parameters cannot contain one: "F(a:b)" leaves the
    // head "F(a", which fails the closing parenthesis test.
    std::size_t colon = rest.find(':');
    std::string_view head = TrimPart(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        member->result = std::string(TrimPart(rest.substr(colon + 1)));
        // A colon promises a result type; a member without one leaves the colon out.
        if (member->result.empty()) {
            return false;
        }
    }
    std::size_t open = head.find('(');
    if (open != std::string_view::npos) {
        if (head.back() != ')') {
            return false;
        }
        // The 2 stands for both parentheses: "Item(long i)" has 12 characters with "(" at 4,
        // leaving 6 for "long i". For "F()" the length is 0.
        member->params = std::string(TrimPart(head.substr(open + 1, head.size() - open - 2)));
        head = TrimPart(head.substr(0, open));
    }
    // What remains must be a single word, so "Foo Bar" is refused.
    if (head.empty() || head.find_first_of(" \t") != std::string_view::npos) {
        return false;
    }
    member->name = std::string(head);
    return true;
}

// The two halves are separate integers: "1.10" is major 1, minor 10. "1.2.3" fails because "2.3"
// is not a number.
bool ParseVersion(std::string_view text, TypeLibrary* lib) {
    std::size_t dot = text.find('.');
    return dot != std::string_view::npos && ParseNumber(text.substr(0, dot), &lib->major) &&
           ParseNumber(text.substr(dot + 1), &lib->minor);
}

// "0x411" and "1041" give the same value. A bare "0x" falls through to the decimal form and fails
// there.
bool ParseLcid(std::string_view text, com::LCID* lcid) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseNumber(text.substr(2), lcid, 16);
    }
    return ParseNumber(text, lcid);
}

}  // namespace

// Returns the first match by exact name. The pointer goes into the interfaces vector, so adding an
// interface may invalidate it.
const TypeLibInterface* TypeLibrary::FindInterface(std::string_view wanted) const {
    for (const TypeLibInterface& i : interfaces) {
        if (i.name == wanted) {
            return &i;
        }
    }
    return nullptr;
}

std::optional<TypeLibrary> ParseTypeLib(std::string_view text, std::string* error) {
    TypeLibrary lib;
    bool haveLibrary = false;
    enum class Open { None, Interface, Coclass } open = Open::None;
    std::size_t lineNumber = 0;
    auto fail = [&](const char* what) -> std::optional<TypeLibrary> {
        if (error) {
            *error = "line " + std::to_string(lineNumber) + ": " + what;
        }
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        std::size_t end = text.find('\n');
        std::string_view line = TrimPart(text.substr(0, end));
        // A last line without a newline is still parsed, and the empty remainder then ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string_view rest = line;
        const std::string_view word = TakeWord(rest);
        if (!haveLibrary && word != "library") {
            return fail("the file must begin with \"library\"");
        }
        if (word == "library") {
            if (haveLibrary) {
                return fail("a second \"library\"");
            }
            lib.name = std::string(TakeWord(rest));
            std::optional<com::GUID> libid = com::GuidFromString(TakeWord(rest));
            // The tests run left to right and each TakeWord consumes a word, so their order is the
            // order of the fields. The final check on rest refuses surplus words.
            if (lib.name.empty() || !libid || !ParseVersion(TakeWord(rest), &lib) ||
                !ParseLcid(TakeWord(rest), &lib.lcid) || !rest.empty()) {
                return fail("expected: library <name> {libid} <major>.<minor> <lcid>");
            }
            lib.libid = *libid;
            haveLibrary = true;
        } else if (word == "helpstring") {
            // Takes the rest of the line, spaces included. The open block stays as it was, so
            // members may continue after this statement, and a second one replaces the first text.
            if (!text::TryFromUtf8(rest, lib.helpText)) {
                return fail("the help text has no CP932 form");
            }
        } else if (word == "interface" || word == "dispinterface") {
            TypeLibInterface i;
            i.name = std::string(TakeWord(rest));
            std::optional<com::GUID> iid = com::GuidFromString(TakeWord(rest));
            i.dispatchOnly = word == "dispinterface";
            const std::string_view flavour = TakeWord(rest);
            // "dual" is required after an interface and no third word is allowed after a
            // dispinterface.
            const bool flavourOk = i.dispatchOnly ? flavour.empty() : flavour == "dual";
            if (i.name.empty() || !iid || !flavourOk || !rest.empty()) {
                return fail("expected: interface <name> {iid} dual, or dispinterface <name> {iid}");
            }
            i.iid = *iid;
            lib.interfaces.push_back(std::move(i));
            open = Open::Interface;
        } else if (word == "coclass") {
            TypeLibCoclass c;
            c.name = std::string(TakeWord(rest));
            std::optional<com::GUID> clsid = com::GuidFromString(TakeWord(rest));
            if (c.name.empty() || !clsid || !rest.empty()) {
                return fail("expected: coclass <name> {clsid}");
            }
            c.clsid = *clsid;
            lib.coclasses.push_back(std::move(c));
            open = Open::Coclass;
        } else if (word == "default" || word == "source") {
            const std::string_view name = TakeWord(rest);
            if (open != Open::Coclass || name.empty() || !rest.empty()) {
                return fail("\"default\" and \"source\" name one interface of a coclass");
            }
            // Only interfaces read so far are found, so an interface must stand above the coclass
            // lines that name it.
            if (lib.FindInterface(name) == nullptr) {
                return fail("a coclass names an interface the library does not describe");
            }
            (word == "default" ? lib.coclasses.back().defaultInterface
                               : lib.coclasses.back().source) = std::string(name);
        } else {
            TypeLibMember member;
            if (open != Open::Interface || !ParseMember(word, rest, &member)) {
                return fail("not a statement of a type library");
            }
            // back() is valid here: Open::Interface is set only after an interface has been added.
            lib.interfaces.back().members.push_back(std::move(member));
        }
    }
    // Reached by a text that is empty or holds only blank and comment lines.
    if (!haveLibrary) {
        return fail("no \"library\" statement");
    }
    return lib;
}

std::optional<TypeLibrary> LoadTypeLib(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Checked before any reading, so a large program file tried as a library costs little. Exactly
    // 1,048,576 bytes is still accepted.
    if (ec || size > kMaxTypeLibFileBytes) {
        if (error) {
            *error = ec ? "cannot be read" : "too large";
        }
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) {
            *error = "cannot be read";
        }
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // A NUL byte marks a binary, such as the program file that LoadTypeLibOfProgram tries first.
    if (text.find('\0') != std::string::npos) {
        if (error) {
            *error = "not a text file";
        }
        return std::nullopt;
    }
    // Passing a view of this local string is fine because the returned library holds its own
    // copies.
    return ParseTypeLib(text, error);
}

std::optional<TypeLibrary> LoadTypeLibOfProgram(const std::filesystem::path& programPath,
                                                std::filesystem::path* loadedFrom) {
    std::filesystem::path candidates[2] = {programPath, programPath};
    candidates[1].replace_extension(".tlb");
    // The program file has priority. Why a candidate failed is not reported; the caller only
    // learns that neither could be read as a library.
    for (const std::filesystem::path& path : candidates) {
        if (std::optional<TypeLibrary> lib = LoadTypeLib(path)) {
            if (loadedFrom) {
                *loadedFrom = path;
            }
            return lib;
        }
    }
    return std::nullopt;
}

}  // namespace kavo::shell
