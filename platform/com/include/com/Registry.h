// The registry as the COM layer sees it: keys as backslash-separated paths, root first
// ("HKEY_CLASSES_ROOT\CLSID\{...}", or below HKEY_CURRENT_USER), values as texts (REG_SZ). It is
// the Win32 layer's registry (RegCreateKeyExA and the rest), so registrations and the programs'
// own settings share one tree and its files in the per-user data folder
// ($XDG_DATA_HOME/Vistelo, XDG_DATA_HOME defaulting to ~/.local/share).
//
// Key and value names match without regard to case and keep the case they were created with; the
// empty value name is the key's default value.
#pragma once

#include <string>
#include <vector>

#include "com/ComTypes.h"

#define HKCR_ROOT "HKEY_CLASSES_ROOT"

namespace vq::com {

class VQ_COM_API RegistryTree {
public:
    static RegistryTree& Instance();

    // Creates the key and its parents as needed. E_INVALIDARG for a path that names no key below
    // a root; REGDB_E_WRITEREGDB when the file cannot be written (the change is kept in memory)
    // or could not be read (nothing changes then, so that the file is not overwritten).
    HRESULT SetValue(const std::string& key, const std::string& name, const std::string& value);
    HRESULT CreateKey(const std::string& key);
    // The key with everything below it (a root: everything in it); S_OK also when it does not exist.
    HRESULT DeleteTree(const std::string& key);
    // Deletes the key when it holds neither values nor subkeys.
    HRESULT DeleteKeyIfEmpty(const std::string& key);

    bool KeyExists(const std::string& key) const;
    // A text value (a REG_SZ, its terminator dropped).
    bool GetValue(const std::string& key, const std::string& name, std::string* value) const;
    std::vector<std::string> SubKeys(const std::string& key) const;

    // HKEY_CLASSES_ROOT in the form it is saved in, and its file.
    std::string Text() const;
    std::string FilePath() const;
    // Moves the tree to the files in dataFolder's Vistelo folder and reads it from there; an
    // empty folder names the per-user data folder again. Tests give each run a folder of its own.
    // S_OK also when there is no file yet.
    HRESULT Open(const std::string& dataFolder);
    // Reads the tree again from its files.
    HRESULT Reload();
    // How the last read went: S_OK, or REGDB_E_READREGDB for a file that is not a saved tree.
    HRESULT LoadStatus() const;

    RegistryTree(const RegistryTree&) = delete;
    RegistryTree& operator=(const RegistryTree&) = delete;

private:
    RegistryTree() = default;
};

} // namespace vq::com
