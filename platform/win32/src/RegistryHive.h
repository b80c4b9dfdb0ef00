// One registry root as a tree, and its file form. Pure code: no files, no locks (the fuzz target
// and the tests drive it directly).
//
// File form: a header line, then one bracketed line per key (its full path, root first) followed by
// its values, keys in order of their lower-case paths:
//   Vistelo registry 2
//   [HKEY_CLASSES_ROOT\CLSID\{...}]
//   @="default value"            REG_SZ stored with its terminator
//   "Name"=sz:"bytes"            REG_SZ stored exactly so, without a terminator
//   "Count"=dword:0000000a
//   "Blob"=hex:01,ff             REG_BINARY
//   "Other"=hex(7):61,00,00      any other type
// Quoted texts escape backslash, quote and bytes below 0x20 or 0x7F (\\ \" \n \r \t \xHH).
// Version 1 files (earlier versions' registry.txt) hold quoted texts only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace w32::reg {

// Orders names by their lower-case form; finds by string_view without a copy.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

struct Value {
    std::string name; // as last written
    uint32_t type = 0;
    std::string bytes;
};

struct Node {
    std::string name;
    std::map<std::string, std::shared_ptr<Node>, NoCaseLess> children;
    std::map<std::string, Value, NoCaseLess> values;
    bool deleted = false; // set on a key removed while a handle still holds it
};

constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxNameBytes = 255;

// "A\B\C" -> {"A","B","C"}; false for an empty component, a line break, a name over 255 bytes or
// more than kMaxDepth levels. An empty path gives no components.
bool SplitPath(std::string_view path, std::vector<std::string>* parts);

enum class ParseResult { Ok, Malformed };
// Reads a file of version 2 whose keys all lie below rootName, or (legacy) one of version 1, of
// which only the keys below rootName are taken. into gets the tree on success only.
ParseResult Parse(std::string_view text, const std::string& rootName, bool acceptLegacy, Node* into);
// The file form of the tree.
std::string Print(const Node& root, const std::string& rootName);

} // namespace w32::reg
