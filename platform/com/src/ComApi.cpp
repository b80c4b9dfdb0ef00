/*
 * Activates in-process COM classes. A thread first raises its own initialisation count;
 * CoCreateInstance then asks CoGetClassObject for a factory, which comes either from the built-in
 * category manager or from the module whose path the registry gives for the class. Loaded modules
 * are kept in a process-wide cache by path, guarded by a mutex, until CoFreeUnusedLibraries drops
 * those that report they can go.
 */
#include "com/ComApi.h"

#include <map>
#include <memory>
#include <mutex>

#include "Internal.h"
#include "com/Loader.h"
#include "com/Registry.h"

namespace {

// One per thread; kind means something only while count is above 0.
struct Apartment {
    int count = 0;
    DWORD kind = 0;
};
thread_local Apartment tApartment;

struct ServerCache {
    std::mutex m;
    std::map<std::string, std::shared_ptr<vq::com::LoadedModule>> modules; // by registered path
};
ServerCache& Servers() {
    static ServerCache* c = new ServerCache;
    return *c;
}

// Only the apartment bit matters when modes are compared, so other flags may differ between nested
// calls.
DWORD KindOf(DWORD flags) {
    return flags & COINIT_APARTMENTTHREADED;
}

} // namespace

COM_API HRESULT CoInitializeEx(LPVOID, DWORD flags) {
    Apartment& a = tApartment;
    // A refused call leaves the count as it was, so it must not be matched by CoUninitialize.
    // After two accepted calls, S_OK then S_FALSE, two CoUninitialize calls bring the count back
    // to 0.
    if (a.count > 0 && a.kind != KindOf(flags)) return RPC_E_CHANGED_MODE;
    a.kind = KindOf(flags);
    return a.count++ == 0 ? S_OK : S_FALSE;
}

COM_API HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

COM_API void CoUninitialize(void) {
    if (tApartment.count > 0) --tApartment.count;
}

COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* out) {
    using namespace vq::com;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (tApartment.count == 0) return CO_E_NOTINITIALIZED;
    // Answered before the context and registry checks, so the manager needs no registration.
    if (IsEqualCLSID(clsid, CLSID_StdComponentCategoriesMgr))
        return internal::CategoryManagerFactory().QueryInterface(iid, out);
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::string path;
    if (!RegistryTree::Instance().GetValue(HKCR_ROOT "\\CLSID\\" + GuidText(clsid) + "\\InprocServer32", "", &path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    std::shared_ptr<LoadedModule> module;
    {
        ServerCache& c = Servers();
        std::lock_guard<std::mutex> lock(c.m);
        auto it = c.modules.find(path);
        if (it != c.modules.end()) module = it->second;
    }
    // Loading runs without the cache's lock, so a slow load does not hold up other threads'
    // lookups.
    if (!module) {
        HRESULT hr = LoadedModule::Load(path, &module);
        if (FAILED(hr)) return hr;
        ServerCache& c = Servers();
        std::lock_guard<std::mutex> lock(c.m);
        // If another thread has cached the same path meanwhile, emplace keeps that entry and this
        // call goes on with its own module.
        c.modules.emplace(path, module);
    }
    return module->DllGetClassObject(clsid, iid, out);
}

COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, out);
    // The factory is released whether or not CreateInstance succeeded.
    factory->Release();
    return hr;
}

COM_API void CoFreeUnusedLibraries(void) {
    std::vector<std::shared_ptr<vq::com::LoadedModule>> unused;
    {
        ServerCache& c = Servers();
        std::lock_guard<std::mutex> lock(c.m);
        for (auto it = c.modules.begin(); it != c.modules.end();) {
            if (it->second->DllCanUnloadNow() == S_OK) {
                // Moving the pointer out keeps the module alive after its map entry is erased,
                // until unused is destroyed.
                unused.push_back(std::move(it->second));
                it = c.modules.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Unloaded here, outside the cache's lock: a module's end may create objects again.
}
