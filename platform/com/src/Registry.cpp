// The registry tree and its file. The file form, one key per bracketed line followed by its
// values, every key in order of its lower-case name:
//   Vistelo registry 1
//   [HKEY_CLASSES_ROOT\CLSID\{...}]
//   @="default value"
//   "Name"="value"
// Quoted texts escape backslash, quote and bytes below 0x20 (\\ \" \n \r \t \xHH).
#include "com/Registry.h"

#include "foundation/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace vq::com {

namespace {

constexpr char kHeader[] = "Vistelo registry 1";
constexpr size_t kMaxFileBytes = 16u << 20; // a saved tree far above anything the suite writes
constexpr size_t kMaxDepth = 64;

std::string Lower(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

struct Node {
    std::string name;
    std::map<std::string, std::unique_ptr<Node>> children;             // by lower-case name
    std::map<std::string, std::pair<std::string, std::string>> values; // lower-case name -> name, value
};

// "A\B\C" -> {"A","B","C"}; false for an empty path or component, or a line break in it.
bool SplitPath(const std::string& path, std::vector<std::string>* parts) {
    parts->clear();
    std::string cur;
    for (char c : path) {
        if (c == '\n' || c == '\r') return false;
        if (c == '\\') {
            if (cur.empty()) return false;
            parts->push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (cur.empty()) return false;
    parts->push_back(cur);
    return parts->size() <= kMaxDepth;
}

void Quote(const std::string& s, std::string& out) {
    out += '"';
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
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Reads a quoted text starting at s[pos]; pos ends after the closing quote.
bool Unquote(const std::string& s, size_t& pos, std::string* out) {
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
            if (pos + 2 >= s.size()) return false;
            unsigned v = 0;
            for (int k = 1; k <= 2; ++k) {
                char h = s[pos + k];
                v <<= 4;
                if (h >= '0' && h <= '9')
                    v |= static_cast<unsigned>(h - '0');
                else if (h >= 'A' && h <= 'F')
                    v |= static_cast<unsigned>(h - 'A' + 10);
                else if (h >= 'a' && h <= 'f')
                    v |= static_cast<unsigned>(h - 'a' + 10);
                else
                    return false;
            }
            out->push_back(static_cast<char>(v));
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

void Print(const Node& node, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [lower, nv] : node.values) {
            if (nv.first.empty())
                out += '@';
            else
                Quote(nv.first, out);
            out += '=';
            Quote(nv.second, out);
            out += '\n';
        }
    }
    for (const auto& [lower, child] : node.children)
        Print(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}

bool MakeDirs(const std::string& dir) {
    std::string cur;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < dir.size()) cur.push_back(dir[i]);
    }
    return true;
}

} // namespace

struct RegistryTree::Impl {
    mutable std::mutex m;
    Node root;
    bool persistent = false;
    std::string file;
    std::string folder; // empty: the per-user data folder
    HRESULT loadStatus = S_OK;

    Node* Walk(const std::string& key, bool create) {
        std::vector<std::string> parts;
        if (!SplitPath(key, &parts)) return nullptr;
        Node* n = &root;
        for (const std::string& p : parts) {
            std::string lower = Lower(p);
            auto it = n->children.find(lower);
            if (it == n->children.end()) {
                if (!create) return nullptr;
                auto child = std::make_unique<Node>();
                child->name = p;
                it = n->children.emplace(lower, std::move(child)).first;
            }
            n = it->second.get();
        }
        return n;
    }

    // Writes the whole tree beside the file and moves it over, so a reader never sees half a tree.
    HRESULT Save() {
        if (!persistent) return S_OK;
        if (file.empty()) return REGDB_E_WRITEREGDB;
        std::string dir = file.substr(0, file.find_last_of('/'));
        if (!MakeDirs(dir)) return REGDB_E_WRITEREGDB;
        std::string text = kHeader;
        text += '\n';
        Print(root, "", text);
        std::string tmp = file + "." + std::to_string(getpid()) + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            if (!f) return REGDB_E_WRITEREGDB;
            f.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!f.flush()) {
                std::remove(tmp.c_str());
                return REGDB_E_WRITEREGDB;
            }
        }
        if (std::rename(tmp.c_str(), file.c_str()) != 0) {
            std::remove(tmp.c_str());
            return REGDB_E_WRITEREGDB;
        }
        return S_OK;
    }

    HRESULT Load() {
        root = Node();
        loadStatus = S_OK;
        std::string base = folder.empty() ? vq::foundation::UserDataBase() : folder;
        file = base.empty() ? std::string() : base + "/Vistelo/registry.txt";
        if (file.empty()) return S_OK;
        std::ifstream f(file, std::ios::binary);
        if (!f) return S_OK; // nothing saved yet
        std::string text;
        char buf[65536];
        while (f.read(buf, sizeof buf) || f.gcount() > 0) {
            text.append(buf, static_cast<size_t>(f.gcount()));
            if (text.size() > kMaxFileBytes) return loadStatus = REGDB_E_READREGDB;
        }
        Node parsed;
        if (!ParseInto(text, parsed)) return loadStatus = REGDB_E_READREGDB;
        root = std::move(parsed);
        return S_OK;
    }

    static bool ParseInto(const std::string& text, Node& into) {
        std::istringstream in(text);
        std::string line;
        if (!std::getline(in, line) || line != kHeader) return false;
        Impl scratch;
        Node* current = nullptr;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line.front() == '[') {
                if (line.size() < 3 || line.back() != ']') return false;
                current = scratch.Walk(line.substr(1, line.size() - 2), true);
                if (!current) return false;
                continue;
            }
            if (!current) return false;
            size_t pos = 0;
            std::string name, value;
            if (line[0] == '@') {
                pos = 1;
            } else if (!Unquote(line, pos, &name) || name.empty()) {
                return false;
            }
            if (pos >= line.size() || line[pos] != '=') return false;
            ++pos;
            if (!Unquote(line, pos, &value) || pos != line.size()) return false;
            current->values[Lower(name)] = {name, value};
        }
        into = std::move(scratch.root);
        return true;
    }
};

RegistryTree::RegistryTree() : impl_(new Impl) {}
RegistryTree::~RegistryTree() {
    delete impl_;
}

RegistryTree& RegistryTree::Instance() {
    static RegistryTree* tree = [] {
        auto* t = new RegistryTree;
        t->impl_->persistent = true;
        t->impl_->Load();
        return t;
    }();
    return *tree;
}

HRESULT RegistryTree::SetValue(const std::string& key, const std::string& name, const std::string& value) {
    if (name.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(impl_->m);
    if (FAILED(impl_->loadStatus)) return REGDB_E_WRITEREGDB;
    Node* n = impl_->Walk(key, true);
    if (!n) return E_INVALIDARG;
    n->values[Lower(name)] = {name, value};
    return impl_->Save();
}

HRESULT RegistryTree::CreateKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (FAILED(impl_->loadStatus)) return REGDB_E_WRITEREGDB;
    if (!impl_->Walk(key, true)) return E_INVALIDARG;
    return impl_->Save();
}

HRESULT RegistryTree::DeleteTree(const std::string& key) {
    std::vector<std::string> parts;
    if (!SplitPath(key, &parts)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(impl_->m);
    if (FAILED(impl_->loadStatus)) return REGDB_E_WRITEREGDB;
    std::string leaf = Lower(parts.back());
    parts.pop_back();
    Node* parent = &impl_->root;
    for (const std::string& p : parts) {
        auto it = parent->children.find(Lower(p));
        if (it == parent->children.end()) return S_OK;
        parent = it->second.get();
    }
    if (parent->children.erase(leaf) == 0) return S_OK;
    return impl_->Save();
}

HRESULT RegistryTree::DeleteKeyIfEmpty(const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(impl_->m);
        Node* n = impl_->Walk(key, false);
        if (!n || !n->children.empty() || !n->values.empty()) return S_OK;
    }
    return DeleteTree(key);
}

bool RegistryTree::KeyExists(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->Walk(key, false) != nullptr;
}

bool RegistryTree::GetValue(const std::string& key, const std::string& name, std::string* value) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    Node* n = impl_->Walk(key, false);
    if (!n) return false;
    auto it = n->values.find(Lower(name));
    if (it == n->values.end()) return false;
    if (value) *value = it->second.second;
    return true;
}

std::vector<std::string> RegistryTree::SubKeys(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    std::vector<std::string> names;
    if (Node* n = impl_->Walk(key, false))
        for (const auto& [lower, child] : n->children)
            names.push_back(child->name);
    return names;
}

std::string RegistryTree::Text() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    std::string text = kHeader;
    text += '\n';
    Print(impl_->root, "", text);
    return text;
}

std::string RegistryTree::FilePath() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->file;
}

HRESULT RegistryTree::Open(const std::string& dataFolder) {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (!impl_->persistent) return S_OK;
    impl_->folder = dataFolder;
    return impl_->Load();
}

HRESULT RegistryTree::Reload() {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (!impl_->persistent) return S_OK;
    return impl_->Load();
}

HRESULT RegistryTree::LoadStatus() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->loadStatus;
}

HRESULT RegistryTree::Parse(const std::string& text, RegistryTree* into) {
    if (!into) return E_INVALIDARG;
    Node parsed;
    if (text.size() > kMaxFileBytes || !Impl::ParseInto(text, parsed)) return REGDB_E_READREGDB;
    std::lock_guard<std::mutex> lock(into->impl_->m);
    into->impl_->root = std::move(parsed);
    return into->impl_->Save();
}

} // namespace vq::com
