// LoadLibrary/GetProcAddress over dlopen/dlsym, with per-library ordinal tables.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace {

// One entry per dlopen handle. Loading a library again yields the same handle, so repeated loads
// share the entry and only raise its count.
struct Module {
    std::string key; // library name without directory, "lib" and suffix
    // LoadLibraryA calls not yet matched by FreeLibrary; the entry is erased at zero.
    int refs = 0;
};

// The mutex guards the three containers and is never held across dlopen, dlclose or dlsym. Ordinal
// tables are keyed by name rather than handle, so they can be registered before the library has an
// entry in loaded.
struct Modules {
    std::mutex m;
    std::unordered_map<void*, Module> loaded;                          // dlopen handle -> module
    std::unordered_map<std::string, std::vector<W32Ordinal>> ordinals; // lower-case key -> table
    std::string dllDirectory;
};
// Never destroyed, so calls made during static destruction or a late library unload still find a
// valid mutex and maps.
Modules& mods() {
    static Modules* m = new Modules;
    return *m;
}

// Folds ASCII letters only, whatever the locale. Used for ordinal keys; file names keep their
// case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// "dir\UdpLink.dll", "UdpLink", "libUdpLink.so" -> "UdpLink"
std::string moduleKey(const std::string& name) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string base = name.substr(name.find_last_of("/\\") + 1);
    if (endsWithNoCase(base, ".dll")) {
        base.resize(base.size() - 4);
    } else if (endsWithNoCase(base, ".so")) {
        base.resize(base.size() - 3);
        // The prefix goes only together with ".so": "libfoo.dll" keeps the key "libfoo", and
        // LoadLibraryA then looks for "liblibfoo.so".
        if (base.rfind("lib", 0) == 0) base.erase(0, 3);
    }
    return base;
}

// "/opt/app/run" gives "/opt/app"; a path without a slash, or directly under the root, gives an
// empty string, which LoadLibraryA skips.
std::string dirOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// In order of preference: the directory set by SetDllDirectoryA, the executable's, then that of
// the binary containing this code.
std::vector<std::string> searchDirs() {
    std::vector<std::string> dirs;
    {
        std::lock_guard<std::mutex> lk(mods().m);
        if (!mods().dllDirectory.empty()) dirs.push_back(mods().dllDirectory);
    }
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        dirs.push_back(dirOf(exe));
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&moduleKey), &info) && info.dli_fname) dirs.push_back(dirOf(info.dli_fname));
    return dirs;
}

} // namespace

// Null and an empty string both remove the extra search directory.
W32_API BOOL SetDllDirectoryA(LPCSTR dir) {
    std::lock_guard<std::mutex> lk(mods().m);
    mods().dllDirectory = dir ? dir : "";
    return TRUE;
}

W32_API HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string given(name);
    std::string key = moduleKey(given);
    void* dl = nullptr;
    // Only a forward slash makes the name a path that is opened as given. "dir\UdpLink.dll" loses
    // its directory and is searched for as "libUdpLink.so".
    if (given.find('/') != std::string::npos) {
        dl = dlopen(given.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        std::string file = "lib" + key + ".so";
        for (const std::string& d : searchDirs()) {
            if (d.empty()) continue;
            std::string path = d + "/" + file;
            // A file that is present but fails to load does not end the search; the next directory
            // is tried.
            if (access(path.c_str(), R_OK) == 0 && (dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
        }
        // A name without a slash makes dlopen use the loader's own search path.
        if (!dl) dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Locked only after dlopen, because a library constructor that registers ordinals takes this
    // same non-recursive mutex.
    std::lock_guard<std::mutex> lk(mods().m);
    Module& m = mods().loaded[dl];
    if (m.refs++ == 0) m.key = key;
    return static_cast<HMODULE>(dl);
}

W32_API BOOL FreeLibrary(HMODULE module) {
    {
        std::lock_guard<std::mutex> lk(mods().m);
        auto it = mods().loaded.find(module);
        if (it == mods().loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Each successful call also does one dlclose, balancing the dlopen of its load, even while
        // other references remain.
        if (--it->second.refs == 0) mods().loaded.erase(it);
    }
    dlclose(module); // outside the lock: the library's unload may unregister its ordinals
    return TRUE;
}

W32_API FARPROC GetProcAddress(HMODULE module, LPCSTR nameOrOrdinal) {
    std::string symbol;
    {
        std::lock_guard<std::mutex> lk(mods().m);
        auto it = mods().loaded.find(module);
        if (it == mods().loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!nameOrOrdinal) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        // A pointer value that fits in 16 bits is an ordinal, not a string. Null would pass this
        // test too, so it is rejected first.
        if (IS_INTRESOURCE(nameOrOrdinal)) {
            WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(nameOrOrdinal));
            auto t = mods().ordinals.find(lower(it->second.key));
            if (t != mods().ordinals.end())
                for (const W32Ordinal& e : t->second)
                    if (e.ordinal == ordinal) symbol = e.name;
        } else {
            symbol = nameOrOrdinal;
        }
    }
    // An ordinal without a table entry leaves the symbol empty and ends as ERROR_PROC_NOT_FOUND,
    // like an unknown name.
    void* p = symbol.empty() ? nullptr : dlsym(module, symbol.c_str());
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

// Replaces any earlier table of the library. The name is normalised as in LoadLibraryA, so
// "libUdpLink.so" and "udplink.dll" both register under "udplink". A null table is accepted only
// with a count of zero.
W32_API void W32RegisterOrdinals(const char* library, const W32Ordinal* table, size_t count) {
    if (!library || (!table && count)) return;
    std::vector<W32Ordinal> v(table, table + count);
    std::lock_guard<std::mutex> lk(mods().m);
    mods().ordinals[lower(moduleKey(library))] = std::move(v);
}

W32_API void W32UnregisterOrdinals(const char* library) {
    if (!library) return;
    std::lock_guard<std::mutex> lk(mods().m);
    mods().ordinals.erase(lower(moduleKey(library)));
}

W32_API DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
    std::string file;
    if (!module) {
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        file.assign(exe, static_cast<size_t>(n));
    } else {
        // A handle from LoadLibraryA names its library; any other value is taken as an address
        // inside a loaded library.
        link_map* map = nullptr;
        Dl_info info{};
        bool loaded;
        {
            std::lock_guard<std::mutex> lk(mods().m);
            loaded = mods().loaded.count(module) != 0;
        }
        // The loader leaves l_name empty for the main program, in which case the address lookup
        // below is tried.
        if (loaded && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
            file = map->l_name;
        } else if (dladdr(module, &info) && info.dli_fname) {
            file = info.dli_fname;
        } else {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        char real[PATH_MAX];
        // Resolves links and relative parts; if that fails, the loader's path is kept.
        if (realpath(file.c_str(), real)) file = real;
    }
    return w32::copyPath(file, path, size);
}
