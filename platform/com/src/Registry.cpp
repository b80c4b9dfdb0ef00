// The COM layer's view of the Win32 layer's registry.
#include "com/Registry.h"

#include <strings.h>

#include <cstring>

#include "w32/windows.h"

namespace vq::com {

namespace {

// Buffer size for key and value names, with the terminating null: 255 characters fit.
constexpr DWORD kMaxKeyName = 256;

// "HKEY_CLASSES_ROOT\A\B" -> the root and "A\B"; false for a path that starts with no root.
bool SplitRoot(const std::string& key, HKEY* root, std::string* sub) {
    // Without a backslash slash is npos, and substr then takes the whole key as the root name.
    size_t slash = key.find('\\');
    std::string first = key.substr(0, slash);
    if (strcasecmp(first.c_str(), "HKEY_CLASSES_ROOT") == 0)
        *root = HKEY_CLASSES_ROOT;
    else if (strcasecmp(first.c_str(), "HKEY_CURRENT_USER") == 0)
        *root = HKEY_CURRENT_USER;
    else
        return false;
    // A bare root is valid and gives an empty sub, which callers read as the root itself.
    if (slash == std::string::npos) {
        sub->clear();
        return true;
    }
    *sub = key.substr(slash + 1);
    return !sub->empty(); // "ROOT\" names nothing
}

// Folds the registry's status codes into the HRESULTs this layer returns. Codes not listed become
// E_FAIL, so a caller that needs to tell a new one apart needs a case here.
HRESULT FromStatus(LSTATUS status) {
    switch (status) {
    case ERROR_SUCCESS:
        return S_OK;
    case ERROR_BADKEY:
    case ERROR_INVALID_PARAMETER:
        return E_INVALIDARG;
    case ERROR_BADDB:
    case ERROR_CANTWRITE:
        return REGDB_E_WRITEREGDB;
    case ERROR_FILE_NOT_FOUND:
        return REGDB_E_KEYMISSING;
    default:
        return E_FAIL;
    }
}

// A key opened for the length of one call.
class OpenedKey {
public:
    // A bad path sets ERROR_BADKEY without touching the registry, so callers must look at status()
    // before they use get(). With create set, a missing key is made and opened for writing;
    // otherwise the key must exist and is opened for reading.
    OpenedKey(const std::string& key, bool create) {
        HKEY root;
        std::string sub;
        if (!SplitRoot(key, &root, &sub)) {
            status_ = ERROR_BADKEY;
            return;
        }
        status_ = create ? RegCreateKeyExA(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                         : RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &key_);
    }
    ~OpenedKey() {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle twice.
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    HKEY get() const { return key_; }
    LSTATUS status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LSTATUS status_ = ERROR_SUCCESS;
};

// Changes to a root whose file could not be read are refused before anything is looked at.
bool RootRefusesChanges(const std::string& key) {
    // A path with no known root answers false here; the OpenedKey made next then reports it as
    // ERROR_BADKEY, which becomes E_INVALIDARG.
    HKEY root;
    std::string sub;
    return SplitRoot(key, &root, &sub) && W32RegistryStatus(root) != ERROR_SUCCESS;
}

// Asks for the length first, then for the text. The length leaves out the terminating null, so 10
// characters need a buffer of 11, and the last resize drops the null again.
std::string CopyText(DWORD (*fn)(HKEY, LPSTR, DWORD)) {
    DWORD length = fn(HKEY_CLASSES_ROOT, nullptr, 0);
    std::string text(length + 1, '\0');
    fn(HKEY_CLASSES_ROOT, text.data(), length + 1);
    text.resize(length);
    return text;
}

} // namespace

RegistryTree& RegistryTree::Instance() {
    static RegistryTree* tree = new RegistryTree;
    return *tree;
}

// Creates the key when it is missing, then writes the value as REG_SZ. An empty name addresses the
// key's default value. Names with a line break are refused before any key is created.
HRESULT RegistryTree::SetValue(const std::string& key, const std::string& name, const std::string& value) {
    if (name.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
    if (RootRefusesChanges(key)) return REGDB_E_WRITEREGDB;
    OpenedKey k(key, true);
    if (k.status() != ERROR_SUCCESS) return FromStatus(k.status());
    // The size counts the terminating null: "abc" is written as 4 bytes.
    return FromStatus(RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>(value.size() + 1)));
}

HRESULT RegistryTree::CreateKey(const std::string& key) {
    if (RootRefusesChanges(key)) return REGDB_E_WRITEREGDB;
    OpenedKey k(key, true);
    return FromStatus(k.status());
}

// Removes a key with all below it. For a bare root it clears the subkeys and then the values, and
// stops at the first failure, with earlier deletions kept.
HRESULT RegistryTree::DeleteTree(const std::string& key) {
    HKEY root;
    std::string sub;
    if (!SplitRoot(key, &root, &sub)) return E_INVALIDARG;
    if (W32RegistryStatus(root) != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
    if (!sub.empty()) {
        LSTATUS status = W32RegDeleteTree(root, sub.c_str());
        return status == ERROR_BADKEY ? E_INVALIDARG : FromStatus(status);
    }
    // The root itself stays: everything in it goes.
    for (const std::string& child : SubKeys(key))
        if (HRESULT hr = FromStatus(W32RegDeleteTree(root, child.c_str())); FAILED(hr)) return hr;
    char name[kMaxKeyName];
    DWORD size = sizeof name;
    // Index 0 is asked for each time, because deleting a value moves the next one into its place.
    // size must be set again for each round, since the call overwrites it with the length of the
    // name found.
    while (RegEnumValueA(root, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        if (HRESULT hr = FromStatus(RegDeleteValueA(root, name)); FAILED(hr)) return hr;
        size = sizeof name;
    }
    return S_OK;
}

// Returns S_OK without deleting when the key can't be opened or still has a subkey or a value. The
// inner block closes the key before DeleteTree removes it.
HRESULT RegistryTree::DeleteKeyIfEmpty(const std::string& key) {
    {
        OpenedKey k(key, false);
        if (k.status() != ERROR_SUCCESS) return S_OK;
        char name[kMaxKeyName];
        DWORD size = sizeof name;
        if (RegEnumKeyA(k.get(), 0, name, sizeof name) != ERROR_NO_MORE_ITEMS ||
            RegEnumValueA(k.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS)
            return S_OK;
    }
    return DeleteTree(key);
}

bool RegistryTree::KeyExists(const std::string& key) const {
    OpenedKey k(key, false);
    return k.status() == ERROR_SUCCESS;
}

// Reads a text value in two steps, size and then bytes. It returns false for a missing key, a
// missing value or a type that is not text, and leaves *value alone in those cases. A null value
// pointer only asks whether the text exists.
bool RegistryTree::GetValue(const std::string& key, const std::string& name, std::string* value) const {
    OpenedKey k(key, false);
    if (k.status() != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::string bytes(size, '\0');
    if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    bytes.resize(size);
    // The stored size may include the terminating null; one is dropped so that it does not become
    // part of the string.
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    if (value) *value = std::move(bytes);
    return true;
}

// The names are copied out before the key closes, so callers may delete the subkeys while they
// walk the result. A key that can't be opened gives an empty list.
std::vector<std::string> RegistryTree::SubKeys(const std::string& key) const {
    std::vector<std::string> names;
    OpenedKey k(key, false);
    if (k.status() != ERROR_SUCCESS) return names;
    char name[kMaxKeyName];
    for (DWORD i = 0; RegEnumKeyA(k.get(), i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.emplace_back(name);
    return names;
}

std::string RegistryTree::Text() const {
    return CopyText(W32RegistryText);
}

std::string RegistryTree::FilePath() const {
    return CopyText(W32RegistryFilePath);
}

HRESULT RegistryTree::Open(const std::string& dataFolder) {
    // The joined path is a temporary that lives until the call returns, so its c_str() is valid
    // for the call only.
    W32RegistryOpenFolder(dataFolder.empty() ? nullptr : (dataFolder + "/Vistelo").c_str());
    return LoadStatus();
}

HRESULT RegistryTree::Reload() {
    W32RegistryReload();
    return LoadStatus();
}

HRESULT RegistryTree::LoadStatus() const {
    // Both roots must have loaded; one unreadable root is enough for REGDB_E_READREGDB.
    return W32RegistryStatus(HKEY_CLASSES_ROOT) == ERROR_SUCCESS &&
                   W32RegistryStatus(HKEY_CURRENT_USER) == ERROR_SUCCESS
               ? S_OK
               : REGDB_E_READREGDB;
}

} // namespace vq::com
