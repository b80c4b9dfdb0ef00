// Loads a COM module (a shared library with the four entry points) and runs its start. A library
// is loaded once however often it is asked for; its end runs, and it is unloaded, when the last
// holder lets it go.
#pragma once

#include <memory>
#include <string>

#include "com/Unknown.h"

namespace vq::com {

class ComModule;

class VQ_COM_API LoadedModule {
public:
    // CO_E_DLLNOTFOUND when the library cannot be loaded; CO_E_ERRORINDLL when the module's
    // start fails (the library is unloaded again) or an entry point is missing.
    static HRESULT Load(const std::string& path, std::shared_ptr<LoadedModule>* out);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& Path() const { return path_; }
    // The module's framework object; null for a library built without one.
    ComModule* Module() const { return module_; }

    HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
    HRESULT DllCanUnloadNow() const;
    HRESULT DllRegisterServer() const;
    HRESULT DllUnregisterServer() const;

private:
    LoadedModule() = default;
    std::string path_;
    void* handle_ = nullptr;
    ComModule* module_ = nullptr;
    HRESULT (*getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*canUnloadNow_)() = nullptr;
    HRESULT (*registerServer_)() = nullptr;
    HRESULT (*unregisterServer_)() = nullptr;
};

} // namespace vq::com
