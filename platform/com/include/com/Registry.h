// The registry as the COM layer keeps it: one in-memory tree per process, saved to a file in the
// per-user data folder after every change and read from it at first use.
//
// Keys are backslash-separated paths, root first ("HKEY_CLASSES_ROOT\CLSID\{...}"); key and
// value names match without regard to case and keep the case they were created with. Values are
// texts; the empty value name is the key's default value. The file is
// $XDG_DATA_HOME/Vistelo/registry.txt (XDG_DATA_HOME defaults to ~/.local/share).
#pragma once

#include <string>
#include <vector>

#include "com/ComTypes.h"

#define HKCR_ROOT "HKEY_CLASSES_ROOT"

namespace vq::com {

class VQ_COM_API RegistryTree {
public:
    static RegistryTree& Instance();

    // Creates the key and its parents as needed. REGDB_E_WRITEREGDB when the file cannot be
    // written (the change is kept in memory) or could not be read at first use (nothing changes
    // then, so that the file is not overwritten).
    HRESULT SetValue(const std::string& key, const std::string& name, const std::string& value);
    HRESULT CreateKey(const std::string& key);
    // The key with everything below it; S_OK also when it does not exist.
    HRESULT DeleteTree(const std::string& key);
    // Deletes the key when it holds neither values nor subkeys.
    HRESULT DeleteKeyIfEmpty(const std::string& key);

    bool KeyExists(const std::string& key) const;
    bool GetValue(const std::string& key, const std::string& name, std::string* value) const;
    std::vector<std::string> SubKeys(const std::string& key) const;

    // The tree in the form it is saved in.
    std::string Text() const;
    std::string FilePath() const;
    // Moves the tree to the file in dataFolder (its Vistelo/registry.txt) and reads it from there;
    // an empty folder names the per-user data folder again. Tests give each run a folder of its
    // own. S_OK also when there is no file yet.
    HRESULT Open(const std::string& dataFolder);
    // Reads the tree again from its file.
    HRESULT Reload();
    // How the last read went: S_OK, or REGDB_E_READREGDB for a file that is not a saved tree.
    HRESULT LoadStatus() const;

    // The tree's file form, read and printed; for tests and for the loader.
    static HRESULT Parse(const std::string& text, RegistryTree* into);

    // A tree of its own, kept in memory only (Instance() is the process's saved tree).
    RegistryTree();
    ~RegistryTree();
    RegistryTree(const RegistryTree&) = delete;
    RegistryTree& operator=(const RegistryTree&) = delete;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace vq::com
