/*
 * Keeps the list of module objects in the process, the current module of each thread, and the
 * class factories through which modules create objects. A ComModule lists itself on construction,
 * and its ObjectFactory objects then add themselves to it. GetClassObject picks a factory by class
 * id, and CreateInstance makes the module current while the object is built. Counts of objects and
 * locks decide whether the module may be unloaded.
 */
#include "com/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Internal.h"

namespace vq::com {

namespace {

// linkMap identifies the library whose memory holds the module object, or is null when no library
// does.
struct Registered {
    ComModule* module;
    void* linkMap;
};

struct ModuleList {
    std::mutex m;
    std::vector<Registered> modules;
};
ModuleList& List() {
    static ModuleList* list = new ModuleList;
    return *list;
}

// Yields the dynamic linker's record for the library that contains address. A heap address belongs
// to no library and gives null.
void* LinkMapOf(const void* address) {
    Dl_info info;
    void* map = nullptr;
    if (!dladdr1(address, &info, &map, RTLD_DL_LINKMAP)) return nullptr;
    return map;
}

const ResourceTable& NoResources() {
    static const ResourceTable* none = new ResourceTable;
    return *none;
}

thread_local ComModule* tCurrent = nullptr;

} // namespace

namespace internal {

void AddModule(ComModule* module) {
    std::lock_guard<std::mutex> lock(List().m);
    List().modules.push_back({module, LinkMapOf(module)});
}

void RemoveModule(ComModule* module) {
    std::lock_guard<std::mutex> lock(List().m);
    auto& v = List().modules;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Registered& r) { return r.module == module; }), v.end());
}

ComModule* ModuleInLibrary(void* handle) {
    void* map = nullptr;
    // dlinfo gives the same link map pointer for the handle as dladdr1 gave for the module's
    // address, so comparing pointers is enough. A null map is turned away first, or it would match
    // modules that lie in no library.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    std::lock_guard<std::mutex> lock(List().m);
    for (const Registered& r : List().modules)
        if (r.linkMap == map) return r.module;
    return nullptr;
}

} // namespace internal

ComModule& LayerModule() {
    static ComModule* layer = new ComModule("vq_com", nullptr);
    return *layer;
}

void ModuleObjectAdded(ComModule& module) {
    ++module.objects_;
}
void ModuleObjectRemoved(ComModule& module) {
    --module.objects_;
}

ComModule::ComModule(const char* name, const ResourceTable& (*resources)())
    : name_(name ? name : ""), resources_(resources) {
    internal::AddModule(this);
}

ComModule::~ComModule() {
    internal::RemoveModule(this);
}

std::string ComModule::Path() const {
    Dl_info info;
    if (!dladdr(this, &info) || !info.dli_fname) return std::string();
    char real[PATH_MAX];
    if (!realpath(info.dli_fname, real)) return info.dli_fname;
    return real;
}

const ResourceTable& ComModule::Resources() const {
    return resources_ ? resources_() : NoResources();
}

void ComModule::AddFactory(ObjectFactory& factory) {
    // Only the address is kept, so a factory must live as long as its module can be asked for
    // classes.
    factories_.push_back(&factory);
}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (ObjectFactory* f : factories_)
        if (IsEqualCLSID(f->ClassId(), clsid)) return f->QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

void ComModule::Unlock() {
    long n = locks_.load();
    // The exchange fails when another thread changed the count, and n is then reloaded and tested
    // again. The count stops at zero: with one lock held, two calls give 0 and 0, not -1.
    while (n > 0 && !locks_.compare_exchange_weak(n, n - 1)) {
    }
}

HRESULT ComModule::CanUnloadNow() const {
    // S_FALSE is also a success code, so callers must compare with S_OK instead of using
    // SUCCEEDED.
    return objects_.load() == 0 && locks_.load() == 0 ? S_OK : S_FALSE;
}

bool ComModule::UpdateRegistryAll(bool doRegister) {
    // Stops at the first factory that fails; the changes made by earlier ones stay.
    for (ObjectFactory* f : factories_)
        if (!f->UpdateRegistry(doRegister)) return false;
    return true;
}

ComModule& CurrentModule() {
    return tCurrent ? *tCurrent : LayerModule();
}

// Keeps the previous module so that nested states unwind in order. The object must be destroyed on
// the thread that made it, since tCurrent is per thread.
ModuleState::ModuleState(ComModule& module) : previous_(tCurrent) {
    tCurrent = &module;
}
ModuleState::~ModuleState() {
    tCurrent = previous_;
}

ObjectFactory::ObjectFactory(ComModule& module, REFCLSID clsid, const char* progId)
    : module_(module), clsid_(clsid), progId_(progId ? progId : "") {
    module_.AddFactory(*this);
}

HRESULT ObjectFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
}

HRESULT ObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Code run by CreateObject sees the factory's module as current, whichever module the caller
    // belongs to.
    ModuleState state(module_);
    return CreateObject(iid, out);
}

HRESULT ObjectFactory::LockServer(BOOL lock) {
    if (lock)
        module_.Lock();
    else
        module_.Unlock();
    return S_OK;
}

} // namespace vq::com
