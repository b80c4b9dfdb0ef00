// The registry: two roots over one lock, each saved whole to its file after every change.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "Internal.h"
#include "RegistryHive.h"
#include "foundation/UserFolders.h"

namespace {
using w32::reg::Node;
using w32::reg::Value;

constexpr size_t kMaxValueNameBytes = 16383;
constexpr DWORD kMaxValueBytes = 1u << 20;
constexpr char kLegacyFile[] = "registry.txt"; // the COM layer's tree of earlier versions

// One predefined key with its tree and file. An empty file path means the tree lives in memory
// only and save refuses; unreadable means a file exists that could not be read or parsed, and it
// must not be overwritten.
struct Root {
    Root(const char* n, const char* f) : name(n), fileName(f) {}
    const char* name;
    const char* fileName;
    std::shared_ptr<Node> node = std::make_shared<Node>();
    std::string file;
    bool unreadable = false;
};

// Sharing the node keeps it alive after its key is deleted or the tree reloaded, so a stale handle
// finds the deleted flag instead of freed memory. The root index tells which file a change goes
// to.
struct OpenKey {
    int root;
    std::shared_ptr<Node> node;
};

// The mutex guards all the other fields, the trees and their nodes included; each exported
// function takes it before touching them.
struct Registry {
    std::mutex m;
    bool opened = false;
    // The order must match rootIndex, and loadRoot ties the legacy file to index 0.
    Root roots[2] = {{"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT.txt"}, {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER.txt"}};
    std::string folder;
    std::unordered_map<uintptr_t, OpenKey> handles;
    // Counts up by 4 and is not wound back on close, so a closed handle isn't soon mistaken for a
    // new one.
    uintptr_t next = 0x10000;
};
Registry& registry() {
    // Allocated and not freed, so calls made while static objects are destroyed at exit still find
    // it.
    static Registry* r = new Registry;
    return *r;
}

int rootIndex(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return 0;
    if (key == HKEY_CURRENT_USER) return 1;
    return -1;
}

// Goes down the whole subtree, since handles may be open on keys at any depth below the deleted
// one.
void markDeleted(Node& node) {
    node.deleted = true;
    for (auto& [name, child] : node.children)
        markDeleted(*child);
}

enum class ReadResult { Missing, Read, Unreadable };

ReadResult readFile(const std::string& path, std::string* text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return access(path.c_str(), F_OK) != 0 ? ReadResult::Missing : ReadResult::Unreadable;
    char buf[65536];
    text->clear();
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text->append(buf, static_cast<size_t>(f.gcount()));
        if (text->size() > w32::reg::kMaxFileBytes) return ReadResult::Unreadable;
    }
    return f.bad() ? ReadResult::Unreadable : ReadResult::Read;
}

// Under the lock: reads the root from its file (HKEY_CLASSES_ROOT from the legacy file while it
// has none). Handles of the tree read before see it deleted.
void loadRoot(Registry& r, Root& root) {
    // The old tree is marked before it is let go; otherwise open handles would go on reading and
    // changing nodes that are no longer saved.
    markDeleted(*root.node);
    root.node = std::make_shared<Node>();
    root.node->name = root.name;
    root.unreadable = false;
    root.file = r.folder.empty() ? std::string() : r.folder + "/" + root.fileName;
    if (root.file.empty()) return;
    std::string text;
    ReadResult read = readFile(root.file, &text);
    bool legacy = false;
    // Only a missing file falls back to the legacy one. A file that exists but can't be read must
    // not be hidden by older data.
    if (read == ReadResult::Missing && &root == &r.roots[0]) {
        read = readFile(r.folder + "/" + kLegacyFile, &text);
        legacy = true;
    }
    // No file at all leaves an empty tree that may be changed; the first save creates the file.
    if (read == ReadResult::Missing) return;
    // Parsing goes into a node of its own, so a failure halfway leaves the root empty rather than
    // partly filled.
    Node parsed;
    if (read == ReadResult::Unreadable ||
        w32::reg::Parse(text, root.name, legacy, &parsed) != w32::reg::ParseResult::Ok) {
        root.unreadable = true; // kept as it is: changes are refused until it is removed
        return;
    }
    *root.node = std::move(parsed);
}

void loadAll(Registry& r) {
    for (Root& root : r.roots)
        loadRoot(r, root);
    r.opened = true;
}

void ensureOpen(Registry& r) {
    // W32RegistryOpenFolder also sets opened through loadAll, so a folder chosen before the first
    // use isn't replaced by the default here.
    if (r.opened) return;
    r.folder = vq::foundation::UserDataFolder();
    loadAll(r);
}

// Writes the whole root beside its file and renames it over, so a reader never sees half a tree.
LSTATUS save(Root& root) {
    // Callers have changed the tree by now, and a failure doesn't undo that. The change stays in
    // memory, and the next save that succeeds writes it too, since it prints the whole root.
    if (root.file.empty()) return ERROR_CANTWRITE;
    std::string dir = root.file.substr(0, root.file.find_last_of('/'));
    if (!vq::foundation::MakeFolders(dir)) return ERROR_CANTWRITE;
    std::string text = w32::reg::Print(*root.node, root.name);
    std::string tmp = root.file + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return ERROR_CANTWRITE;
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!f.flush()) {
            std::remove(tmp.c_str());
            return ERROR_CANTWRITE;
        }
    }
    if (std::rename(tmp.c_str(), root.file.c_str()) != 0) {
        std::remove(tmp.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// Under the lock: the key behind a handle and its root, or the error.
LSTATUS resolve(Registry& r, HKEY key, int* root, Node** node) {
    ensureOpen(r);
    int index = rootIndex(key);
    if (index >= 0) {
        *root = index;
        *node = r.roots[index].node.get();
        return ERROR_SUCCESS;
    }
    auto it = r.handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
    // The handle of a deleted key stays in the table until RegCloseKey removes it.
    if (it->second.node->deleted) return ERROR_KEY_DELETED;
    *root = it->second.root;
    *node = it->second.node.get();
    return ERROR_SUCCESS;
}

HKEY addHandle(Registry& r, int root, std::shared_ptr<Node> node) {
    uintptr_t v = r.next;
    r.next += 4;
    r.handles[v] = OpenKey{root, std::move(node)};
    return reinterpret_cast<HKEY>(v);
}

// A null name counts as the empty name: the unnamed value, or for a path the key itself.
std::string_view valueName(LPCSTR name) {
    return name ? std::string_view(name) : std::string_view();
}

// Returns the full length without the terminator, however little fits, so a result of size or more
// means the text was cut. "abcdef" with size 4 copies "abc" and returns 6; a null out just asks
// for the length.
DWORD copyOut(const std::string& text, LPSTR out, DWORD size) {
    if (out && size) {
        size_t n = std::min<size_t>(text.size(), size - 1);
        memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return static_cast<DWORD>(text.size());
}

} // namespace

W32_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> parts;
    if (!w32::reg::SplitPath(valueName(subKey), &parts)) return ERROR_BADKEY;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    std::shared_ptr<Node> found;
    if (parts.empty()) {
        if (rootIndex(key) >= 0) {
            *result = key; // the root itself: its predefined handle
            return ERROR_SUCCESS;
        }
        // The subscript can't add an entry here: resolve has just found this handle. An empty path
        // thus gives a second handle to the same node, to be closed on its own.
        found = r.handles[reinterpret_cast<uintptr_t>(key)].node;
    }
    for (const std::string& p : parts) {
        // The walk stops at the first missing part, and no handle is made unless the whole path
        // exists.
        auto it = node->children.find(p);
        if (it == node->children.end()) return ERROR_FILE_NOT_FOUND;
        found = it->second;
        node = found.get();
    }
    *result = addHandle(r, root, std::move(found));
    return ERROR_SUCCESS;
}

W32_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> parts;
    if (!w32::reg::SplitPath(valueName(subKey), &parts)) return ERROR_BADKEY;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    std::shared_ptr<Node> found =
        rootIndex(key) >= 0 ? r.roots[root].node : r.handles[reinterpret_cast<uintptr_t>(key)].node;
    bool created = false;
    for (const std::string& p : parts) {
        auto it = found->children.find(p);
        if (it == found->children.end()) {
            // Checked before the first insertion, so a refused path leaves no half-made branch.
            if (r.roots[root].unreadable) return ERROR_BADDB;
            auto child = std::make_shared<Node>();
            child->name = p;
            it = found->children.emplace(p, std::move(child)).first;
            created = true;
        }
        found = it->second;
    }
    // One save covers all the parts created. The key exists in memory even if that save fails, so
    // the handle and disposition are still handed out along with the error.
    LSTATUS status = created ? save(r.roots[root]) : ERROR_SUCCESS;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = addHandle(r, root, std::move(found));
    return status;
}

W32_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, BYTE* data, LPDWORD size) {
    // Without size there would be no telling how much data can hold.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    auto it = node->values.find(valueName(name));
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second;
    if (type) *type = v.type;
    if (!size) return ERROR_SUCCESS;
    // The needed size is reported before the room is compared, so a caller can ask with null data
    // or retry after ERROR_MORE_DATA. A 10-byte value with room for 4 sets *size to 10 and leaves
    // data untouched.
    DWORD needed = static_cast<DWORD>(v.bytes.size());
    DWORD room = *size;
    *size = needed;
    if (!data) return ERROR_SUCCESS;
    if (room < needed) return ERROR_MORE_DATA;
    memcpy(data, v.bytes.data(), needed);
    return ERROR_SUCCESS;
}

W32_API LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::string_view n = valueName(name);
    if ((!data && size) || size > kMaxValueBytes || n.size() > kMaxValueNameBytes) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    // Refused before the node changes: a save would put this tree in place of the file that could
    // not be read.
    if (r.roots[root].unreadable) return ERROR_BADDB;
    Value v;
    v.name.assign(n);
    v.type = type;
    v.bytes.assign(reinterpret_cast<const char*>(data), size);
    // An existing value is replaced whole, name, type and bytes; the map keeps its old key.
    auto it = node->values.find(n);
    if (it == node->values.end())
        node->values.emplace(std::string(n), std::move(v));
    else
        it->second = std::move(v);
    return save(r.roots[root]);
}

W32_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    auto it = node->values.find(valueName(name));
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    if (r.roots[root].unreadable) return ERROR_BADDB;
    node->values.erase(it);
    return save(r.roots[root]);
}

namespace {

// Under the lock: removes the key below the handle's key; with whole, also one that has subkeys.
LSTATUS deleteKey(HKEY key, LPCSTR subKey, bool whole) {
    std::vector<std::string> parts;
    if (!w32::reg::SplitPath(valueName(subKey), &parts)) return ERROR_BADKEY;
    if (parts.empty()) return ERROR_ACCESS_DENIED; // the handle's own key stays
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* parent;
    if (LSTATUS status = resolve(r, key, &root, &parent)) return status;
    // Copied, because pop_back destroys the string it comes from.
    std::string leaf = parts.back();
    parts.pop_back();
    for (const std::string& p : parts) {
        auto it = parent->children.find(p);
        if (it == parent->children.end()) return whole ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        parent = it->second.get();
    }
    auto it = parent->children.find(leaf);
    if (it == parent->children.end()) return whole ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    if (!whole && !it->second->children.empty()) return ERROR_ACCESS_DENIED;
    if (r.roots[root].unreadable) return ERROR_BADDB;
    // Marking must come before the erase, which invalidates it and may free the nodes. Handles
    // still open on them then get ERROR_KEY_DELETED.
    markDeleted(*it->second);
    parent->children.erase(it);
    return save(r.roots[root]);
}

} // namespace

W32_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    // Caught here so that an empty name gives ERROR_BADKEY; deleteKey would answer
    // ERROR_ACCESS_DENIED.
    if (!subKey || !*subKey) return ERROR_BADKEY;
    return deleteKey(key, subKey, false);
}

W32_API LSTATUS W32RegDeleteTree(HKEY key, LPCSTR subKey) {
    if (!subKey || !*subKey) return ERROR_BADKEY;
    return deleteKey(key, subKey, true);
}

// Doesn't go through resolve, so handles of deleted keys can still be closed. Closing a predefined
// key does nothing, and a second close of the same handle gives ERROR_INVALID_HANDLE.
W32_API LSTATUS RegCloseKey(HKEY key) {
    if (rootIndex(key) >= 0) return ERROR_SUCCESS;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    return r.handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

W32_API LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    // Keeps advance within the map. The index is a position in the map as it stands now: after the
    // key at 0 is deleted, the one that was at 1 is found at 0.
    if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = node->children.begin();
    std::advance(it, index);
    const std::string& child = it->second->name;
    // The room must include the terminator: a name of 5 bytes needs nameSize of at least 6.
    if (!name || nameSize <= child.size()) return ERROR_MORE_DATA;
    memcpy(name, child.c_str(), child.size() + 1);
    return ERROR_SUCCESS;
}

W32_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, BYTE* data,
                              LPDWORD dataSize) {
    if (!nameSize) return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    int root;
    Node* node;
    if (LSTATUS status = resolve(r, key, &root, &node)) return status;
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    auto it = node->values.begin();
    std::advance(it, index);
    const Value& v = it->second;
    // On entry *nameSize counts the terminator, on success it doesn't, so a caller must set it
    // again before each call. It is left alone on this error.
    if (!name || *nameSize <= v.name.size()) return ERROR_MORE_DATA;
    memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameSize = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    if (dataSize) {
        DWORD room = *dataSize;
        *dataSize = static_cast<DWORD>(v.bytes.size());
        // The name, its length and the type are already filled in by now; only the data is held
        // back, with its needed size in *dataSize.
        if (data && room < v.bytes.size()) return ERROR_MORE_DATA;
        if (data) memcpy(data, v.bytes.data(), v.bytes.size());
    }
    return ERROR_SUCCESS;
}

W32_API LSTATUS W32RegistryOpenFolder(LPCSTR folder) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    r.folder = folder && *folder ? w32::nativePath(folder) : vq::foundation::UserDataFolder();
    // loadRoot adds its own slash; the length check keeps "/" itself whole.
    while (r.folder.size() > 1 && r.folder.back() == '/')
        r.folder.pop_back();
    // Succeeds even if a root turns out unreadable; W32RegistryStatus reports that. Handles opened
    // before now see their keys deleted.
    loadAll(r);
    return ERROR_SUCCESS;
}

W32_API LSTATUS W32RegistryReload(void) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    // Settles the folder if nothing has been opened yet. The reload then takes up changes made to
    // the files from outside, and clears the unreadable state once the file is gone or parses.
    ensureOpen(r);
    loadAll(r);
    return ERROR_SUCCESS;
}

W32_API LSTATUS W32RegistryStatus(HKEY root) {
    int index = rootIndex(root);
    if (index < 0) return ERROR_INVALID_HANDLE;
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    ensureOpen(r);
    return r.roots[index].unreadable ? ERROR_BADDB : ERROR_SUCCESS;
}

W32_API DWORD W32RegistryFilePath(HKEY root, LPSTR path, DWORD size) {
    int index = rootIndex(root);
    if (index < 0) return copyOut(std::string(), path, size);
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    ensureOpen(r);
    return copyOut(r.roots[index].file, path, size);
}

W32_API DWORD W32RegistryText(HKEY root, LPSTR text, DWORD size) {
    int index = rootIndex(root);
    if (index < 0) return copyOut(std::string(), text, size);
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    ensureOpen(r);
    // Printed from the tree in memory in the form save writes, so it also shows changes that could
    // not be saved.
    return copyOut(w32::reg::Print(*r.roots[index].node, r.roots[index].name), text, size);
}
