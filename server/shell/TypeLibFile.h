#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

namespace kavo::shell {

// A type library as a text file (UTF-8), read back by the registrar. One statement a line;
// blank lines and lines starting with "#" are ignored; words are separated by spaces.
//
//   library <name> {libid} <major>.<minor> <lcid, 0x hex>
//   helpstring <text to the end of the line>
//   interface <name> {iid} dual            a dual interface; its members follow
//   dispinterface <name> {iid}             a dispatch-only (event) interface
//   <kind> <dispid> <member>[(<params>)] [: <result type>]
//                                          kind: method, propget or propput
//   coclass <name> {clsid}
//   default <interface>                    the class's default interface
//   source <interface>                     the class's event interface
//
// "library" comes first and once; members follow their interface, "default" and "source" their
// class. Any other line makes the file unreadable.
struct TypeLibMember {
    enum class Kind { Method, PropGet, PropPut };
    Kind kind = Kind::Method;
    com::DISPID dispid = 0;
    std::string name;
    std::string params;  // as written between the parentheses
    std::string result;  // empty: no result
};

struct TypeLibInterface {
    std::string name;
    com::GUID iid{};
    bool dispatchOnly = false;
    std::vector<TypeLibMember> members;
};

struct TypeLibCoclass {
    std::string name;
    com::GUID clsid{};
    std::string defaultInterface;
    std::string source;
};

struct TypeLibrary {
    std::string name;
    com::GUID libid{};
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    com::LCID lcid = 0;
    std::string helpText;  // CP932
    std::vector<TypeLibInterface> interfaces;
    std::vector<TypeLibCoclass> coclasses;

    const TypeLibInterface* FindInterface(std::string_view name) const;
};

// Larger files are refused rather than read.
inline constexpr std::uintmax_t kMaxTypeLibFileBytes = 1 << 20;

// Reads a type library file; nullopt (with a reason in `error`, when given) for a missing,
// oversized or malformed file.
[[nodiscard]] std::optional<TypeLibrary> LoadTypeLib(const std::filesystem::path& path,
                                                     std::string* error = nullptr);
[[nodiscard]] std::optional<TypeLibrary> ParseTypeLib(std::string_view text,
                                                      std::string* error = nullptr);

// The library of a program: the program file itself when it is such a file, otherwise the file
// beside it with the extension replaced by ".tlb" ("Oskel" -> "Oskel.tlb"). `loadedFrom` (when
// given) receives the path that was read.
[[nodiscard]] std::optional<TypeLibrary> LoadTypeLibOfProgram(
    const std::filesystem::path& programPath, std::filesystem::path* loadedFrom = nullptr);

}  // namespace kavo::shell
