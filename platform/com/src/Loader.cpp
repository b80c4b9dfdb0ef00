/*
 * Loads module libraries and shares one LoadedModule among the callers that name the same file.
 * Load looks first among the live modules, then among the retained ones, and calls dlopen only
 * when both miss. The shared_ptr it returns has a deleter that either destroys the LoadedModule or
 * moves it to the retained table, depending on what the module's CanUnloadNow says. Both tables
 * sit behind one recursive mutex, which Load holds while a module starts.
 */
#include "com/Loader.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "Internal.h"

namespace vq::com {

namespace {

struct Loaded {
    std::recursive_mutex m; // a module's start may load further modules
    std::map<std::string, std::weak_ptr<LoadedModule>> byPath;
    // Modules let go of while objects of theirs still lived: kept loaded, handed out again.
    std::map<std::string, LoadedModule*> retained;
};
Loaded& Table() {
    static Loaded* t = new Loaded;
    return *t;
}

// Two spellings of one file, such as a symbolic link and its target, give the same table key. A
// path that can't be resolved is used as given, which leaves the failure to dlopen.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

template <class F> void Bind(void* handle, const char* name, F* slot) {
    *slot = reinterpret_cast<F>(dlsym(handle, name));
}

} // namespace

HRESULT LoadedModule::Load(const std::string& path, std::shared_ptr<LoadedModule>* out) {
    if (!out) return E_POINTER;
    out->reset();
    std::string real = RealPath(path);
    Loaded& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.m);
    // Unloads, or keeps the library when an object of its module is still alive.
    auto release = [](LoadedModule* m) {
        Loaded& table = Table();
        std::lock_guard<std::recursive_mutex> l(table.m);
        if (m->module_ && m->module_->CanUnloadNow() != S_OK) {
            table.retained[m->path_] = m;
            return;
        }
        delete m;
    };
    if (auto it = t.byPath.find(real); it != t.byPath.end()) {
        // An entry whose last holder has gone gives null here, and the search goes on.
        if ((*out = it->second.lock())) return S_OK;
    }
    if (auto it = t.retained.find(real); it != t.retained.end()) {
        LoadedModule* m = it->second;
        // The module comes back as it was left: ExitInstance did not run when it was retained, so
        // InitInstance must not run again.
        t.retained.erase(it);
        *out = std::shared_ptr<LoadedModule>(m, release);
        t.byPath[real] = *out;
        return S_OK;
    }
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_DLLNOTFOUND;
    std::unique_ptr<LoadedModule> m(new LoadedModule);
    m->path_ = real;
    // Set before the checks below, so that each early return closes the library through the
    // destructor.
    m->handle_ = handle;
    Bind(handle, "DllGetClassObject", &m->getClassObject_);
    Bind(handle, "DllCanUnloadNow", &m->canUnloadNow_);
    Bind(handle, "DllRegisterServer", &m->registerServer_);
    Bind(handle, "DllUnregisterServer", &m->unregisterServer_);
    if (!m->getClassObject_ || !m->canUnloadNow_) return CO_E_ERRORINDLL; // m unloads the library
    m->module_ = internal::ModuleInLibrary(handle);
    if (m->module_) {
        // Makes CurrentModule() answer with the new module while its own start code runs.
        ModuleState state(*m->module_);
        if (!m->module_->InitInstance()) {
            m->module_ = nullptr; // its start failed: no end runs
            return CO_E_ERRORINDLL;
        }
    }
    *out = std::shared_ptr<LoadedModule>(m.release(), release);
    t.byPath[real] = *out;
    return S_OK;
}

LoadedModule::~LoadedModule() {
    {
        Loaded& t = Table();
        std::lock_guard<std::recursive_mutex> lock(t.m);
        auto it = t.byPath.find(path_);
        // Erases only an expired entry, since the path may by now belong to a newer LoadedModule.
        if (it != t.byPath.end() && it->second.expired()) t.byPath.erase(it);
    }
    // ExitInstance has to run before dlclose, because its code and the module object lie inside
    // the library.
    if (module_) {
        ModuleState state(*module_);
        module_->ExitInstance();
    }
    if (handle_) dlclose(handle_);
}

HRESULT LoadedModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    return getClassObject_(clsid, iid, out);
}
HRESULT LoadedModule::DllCanUnloadNow() const {
    return canUnloadNow_();
}
HRESULT LoadedModule::DllRegisterServer() const {
    return registerServer_ ? registerServer_() : E_NOTIMPL;
}
HRESULT LoadedModule::DllUnregisterServer() const {
    return unregisterServer_ ? unregisterServer_() : E_NOTIMPL;
}

} // namespace vq::com
