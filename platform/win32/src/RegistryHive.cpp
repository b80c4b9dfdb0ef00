/*
 * Turns a registry tree into text and back. Printing walks the tree depth first. Parsing goes line
 * by line and remembers the node that the last bracketed line chose, which receives the value
 * lines after it. The quoting and unquoting helpers must change together, since every escape one
 * writes needs a case in the other. Parse fills a local root and moves it to the caller at the
 * end, so a failed read leaves the caller's node as it was. No state is kept between calls.
 */
#include "RegistryHive.h"

#include <cstdio>

namespace w32::reg {
namespace {

// The only header Print writes, so a version 1 file that is read and printed again comes out as
// version 2.
constexpr char kHeader2[] = "Vistelo registry 2";
constexpr char kHeader1[] = "Vistelo registry 1";
constexpr uint32_t kRegSz = 1, kRegBinary = 3, kRegDword = 4;

// Folds ASCII letters only, whatever the locale. Bytes from 0x80 up stay as they are, so accented
// letters that differ in case count as different names.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void Quote(std::string_view s, std::string& out) {
    out += '"';
    // Read as unsigned, byte 0xC3 is 195 and is appended as it stands. A signed char would make it
    // negative, and the test for control bytes would then escape it.
    for (unsigned char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                // Byte 0x1F becomes the four characters \x1F. The padding to two digits matters,
                // because Unquote reads exactly two after the x.
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

int HexDigit(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    return -1;
}

// A quoted text starting at s[pos]; pos ends after the closing quote.
bool Unquote(std::string_view s, size_t& pos, std::string* out) {
    // On failure out may keep the part decoded so far and pos stays where reading stopped, so
    // callers must give up on the whole line.
    out->clear();
    if (pos >= s.size() || s[pos] != '"') return false;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (++pos >= s.size()) return false;
        switch (s[pos]) {
        case '\\':
            out->push_back('\\');
            break;
        case '"':
            out->push_back('"');
            break;
        case 'n':
            out->push_back('\n');
            break;
        case 'r':
            out->push_back('\r');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 'x': {
            // pos is on the x here, so both digits exist only if pos + 2 is still a valid index.
            if (pos + 2 >= s.size()) return false;
            int hi = HexDigit(s[pos + 1]), lo = HexDigit(s[pos + 2]);
            if (hi < 0 || lo < 0) return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            // Stops on the second digit; the loop's own step moves past it.
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// pos may equal s.size(), which gives an empty piece and no match, but substr throws if pos is
// larger. A piece cut short by the end of the line doesn't match either.
bool StartsWith(std::string_view s, size_t pos, std::string_view prefix) {
    return s.substr(pos, prefix.size()) == prefix;
}

// "aa,bb,..." up to the end of the line; empty allowed.
bool ParseHexBytes(std::string_view s, size_t pos, std::string* out) {
    out->clear();
    if (pos == s.size()) return true;
    while (true) {
        if (pos + 2 > s.size()) return false;
        int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        pos += 2;
        if (pos == s.size()) return true;
        if (s[pos] != ',') return false;
        // After a comma another byte must follow: "01," comes round to the length check above and
        // fails.
        ++pos;
    }
}

void PrintHex(std::string_view bytes, std::string& out) {
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte of 0xFF could be sign-extended and print as ffffffff, cut to fit
        // the buffer.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i) out += ',';
        out += hex;
    }
}

void PrintValue(const Value& v, std::string& out) {
    if (v.name.empty())
        out += '@';
    else
        Quote(v.name, out);
    out += '=';
    // Only one final zero byte is dropped, and ParseData puts it back. The bytes a b 0 print as
    // "ab", a b 0 0 as "ab\x00", and a b without a zero take the sz: form, so the three stay
    // distinct.
    if (v.type == kRegSz && !v.bytes.empty() && v.bytes.back() == '\0') {
        Quote(std::string_view(v.bytes).substr(0, v.bytes.size() - 1), out);
    } else if (v.type == kRegSz) {
        out += "sz:";
        Quote(v.bytes, out);
    } else if (v.type == kRegDword && v.bytes.size() == 4) {
        // The bytes are little-endian whatever the host's order: 0a 00 00 00 gives dword:0000000a.
        // ParseData splits the number the same way.
        uint32_t d = 0;
        for (int i = 3; i >= 0; --i)
            d = d << 8 | static_cast<unsigned char>(v.bytes[static_cast<size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", d);
        out += text;
    } else if (v.type == kRegBinary) {
        out += "hex:";
        PrintHex(v.bytes, out);
    } else {
        out += "hex(" + std::to_string(v.type) + "):";
        PrintHex(v.bytes, out);
    }
    out += '\n';
}

// A node's own values come before its children, because Parse gives a value to the latest
// bracketed line. The line is written for a key without values too, or an empty key would be lost.
void PrintNode(const Node& node, const std::string& path, std::string& out) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [key, value] : node.values)
        PrintValue(value, out);
    for (const auto& [key, child] : node.children)
        PrintNode(*child, path + "\\" + child->name, out);
}

// The value after '=' in its version 2 forms (version 1: quoted texts only).
bool ParseData(std::string_view line, size_t pos, bool legacy, Value* v) {
    if (pos < line.size() && line[pos] == '"') {
        if (!Unquote(line, pos, &v->bytes) || pos != line.size()) return false;
        v->type = kRegSz;
        v->bytes.push_back('\0');
        return true;
    }
    if (legacy) return false;
    if (StartsWith(line, pos, "sz:")) {
        pos += 3;
        v->type = kRegSz;
        return Unquote(line, pos, &v->bytes) && pos == line.size();
    }
    if (StartsWith(line, pos, "dword:")) {
        pos += 6;
        // The prefix matched, so pos is at most line.size() and the subtraction can't wrap.
        // Exactly eight digits fill the 32 bits of d without shifting any out.
        if (line.size() - pos != 8) return false;
        uint32_t d = 0;
        for (size_t i = pos; i < line.size(); ++i) {
            int h = HexDigit(line[i]);
            if (h < 0) return false;
            d = d << 4 | static_cast<uint32_t>(h);
        }
        v->type = kRegDword;
        v->bytes.assign(4, '\0');
        for (size_t i = 0; i < 4; ++i)
            v->bytes[i] = static_cast<char>(d >> (8 * i) & 0xFF);
        return true;
    }
    if (StartsWith(line, pos, "hex:")) {
        v->type = kRegBinary;
        return ParseHexBytes(line, pos + 4, &v->bytes);
    }
    if (StartsWith(line, pos, "hex(")) {
        pos += 4;
        uint64_t type = 0;
        size_t digits = 0;
        // Ten digits are enough for 4294967295 and can't overflow 64 bits. An eleventh digit is
        // left unread and fails the check for "):" below.
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && digits < 10) {
            type = type * 10 + static_cast<uint64_t>(line[pos++] - '0');
            ++digits;
        }
        // Texts, dwords and binaries have their own forms, so that each value prints one way.
        if (!digits || type > 0xFFFFFFFFu || type == kRegSz || type == kRegBinary || type == kRegDword) return false;
        if (!StartsWith(line, pos, "):")) return false;
        v->type = static_cast<uint32_t>(type);
        return ParseHexBytes(line, pos + 2, &v->bytes);
    }
    return false;
}

// Creates missing ancestors on the way, so a line for A\B works without an earlier one for A. A
// key that exists keeps its first spelling, and empty parts give root itself.
Node* WalkCreate(Node& root, const std::vector<std::string>& parts) {
    Node* n = &root;
    for (const std::string& p : parts) {
        auto it = n->children.find(p);
        if (it == n->children.end()) {
            auto child = std::make_shared<Node>();
            child->name = p;
            it = n->children.emplace(p, std::move(child)).first;
        }
        n = it->second.get();
    }
    return n;
}

} // namespace

// Compares folded bytes as unsigned, so those from 0x80 up sort after ASCII; a name that is a
// prefix of another comes first. Both maps of a Node rely on this order, which also decides which
// names count as the same.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

bool SplitPath(std::string_view path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty()) return true;
    std::string cur;
    for (char c : path) {
        if (c == '\n' || c == '\r') return false;
        if (c == '\\') {
            if (cur.empty()) return false;
            parts->push_back(std::move(cur));
            // A moved-from string has no specified content, so it must be cleared before reuse.
            cur.clear();
        } else {
            cur.push_back(c);
            if (cur.size() > kMaxNameBytes) return false;
        }
    }
    // Catches a trailing backslash: "A\" ends with an empty component.
    if (cur.empty()) return false;
    parts->push_back(std::move(cur));
    return parts->size() <= kMaxDepth;
}

ParseResult Parse(std::string_view text, const std::string& rootName, bool acceptLegacy, Node* into) {
    if (text.size() > kMaxFileBytes) return ParseResult::Malformed;
    size_t lineEnd = text.find('\n');
    std::string_view header = text.substr(0, lineEnd);
    bool legacy = false;
    if (header == kHeader1 && acceptLegacy)
        legacy = true;
    else if (header != kHeader2)
        return ParseResult::Malformed;
    Node root;
    Node* current = nullptr;
    bool skipping = false; // a legacy key outside this root
    std::vector<std::string> parts;
    // A header with no line break after it is a whole file and gives an empty tree.
    size_t pos = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') return ParseResult::Malformed;
            if (!SplitPath(line.substr(1, line.size() - 2), &parts) || parts.empty()) return ParseResult::Malformed;
            // Neither name sorts before the other only when they are equal apart from case, so the
            // two results match exactly then.
            bool ours = NoCaseLess()(parts[0], rootName) == NoCaseLess()(rootName, parts[0]);
            if (!ours && !legacy) return ParseResult::Malformed;
            skipping = !ours;
            // The root is implied from here on; a line naming the root alone leaves no parts and
            // selects the root node.
            parts.erase(parts.begin());
            current = skipping ? nullptr : WalkCreate(root, parts);
            continue;
        }
        if (!current && !skipping) return ParseResult::Malformed;
        size_t at = 0;
        Value v;
        if (line[0] == '@') {
            at = 1;
        } else if (!Unquote(line, at, &v.name) || v.name.empty()) {
            return ParseResult::Malformed;
        }
        if (at >= line.size() || line[at] != '=') return ParseResult::Malformed;
        if (!ParseData(line, at + 1, legacy, &v)) return ParseResult::Malformed;
        // Skipped values have been parsed by now, so a malformed line under another root still
        // rejects the whole file.
        if (skipping) continue;
        std::string key = v.name;
        // A repeated name replaces the earlier value and brings its own spelling in Value::name,
        // while the map key keeps the first one.
        current->values[key] = std::move(v);
    }
    root.name = rootName;
    *into = std::move(root);
    return ParseResult::Ok;
}

std::string Print(const Node& root, const std::string& rootName) {
    std::string out = kHeader2;
    out += '\n';
    PrintNode(root, rootName, out);
    return out;
}

} // namespace w32::reg
