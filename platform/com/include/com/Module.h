// A COM module: the one framework object of a shared library that serves COM classes. It holds
// the library's class factories and resources, counts its live objects and locks for
// DllCanUnloadNow, and has a start and an end that the loader runs (a failing start fails the
// load). The module's exports switch to its state first, so that code below them finds the
// module's resources without being told which module it runs in.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/Resources.h"
#include "com/Unknown.h"

namespace vq::com {

class ObjectFactory;

class VQ_COM_API ComModule {
public:
    // resources may be null for a module without resources.
    ComModule(const char* name, const ResourceTable& (*resources)());
    virtual ~ComModule();
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    // Module start and end, run by the loader once per load of the library.
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    const std::string& Name() const { return name_; }
    // The file the module was loaded from (its real path); empty for code in the executable.
    std::string Path() const;
    const ResourceTable& Resources() const;

    // Factories add themselves at static construction.
    void AddFactory(ObjectFactory& factory);
    const std::vector<ObjectFactory*>& Factories() const { return factories_; }

    // DllGetClassObject: CLASS_E_CLASSNOTAVAILABLE for a class the module does not serve.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
    // DllCanUnloadNow: S_FALSE while an object of the module lives or a lock is held.
    HRESULT CanUnloadNow() const;
    // Each factory's registry update, in the order they were added; false at the first failure.
    bool UpdateRegistryAll(bool doRegister);

    void Lock() { ++locks_; }
    void Unlock(); // an unlock without a lock is ignored
    long LiveObjects() const { return objects_.load(); }
    long Locks() const { return locks_.load(); }

private:
    friend void ModuleObjectAdded(ComModule&);
    friend void ModuleObjectRemoved(ComModule&);
    std::string name_;
    const ResourceTable& (*resources_)();
    std::vector<ObjectFactory*> factories_;
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

// The module whose state the calling thread runs in: the innermost ModuleState, else the layer's.
VQ_COM_API ComModule& CurrentModule();

// Switches the calling thread to a module's state for a scope.
class VQ_COM_API ModuleState {
public:
    explicit ModuleState(ComModule& module);
    ~ModuleState();
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

private:
    ComModule* previous_;
};

// A class factory with static lifetime, registered with its module when constructed. References
// to it do not keep the module loaded; LockServer does.
class VQ_COM_API ObjectFactory : public IClassFactory {
public:
    ObjectFactory(ComModule& module, REFCLSID clsid, const char* progId);
    virtual ~ObjectFactory() = default;

    REFCLSID ClassId() const { return clsid_; }
    const std::string& ProgId() const { return progId_; }
    ComModule& Module() const { return module_; }

    // Makes a new object and asks it for iid.
    virtual HRESULT CreateObject(REFIID iid, void** out) = 0;
    // Writes (or removes) the class's registry entries.
    virtual bool UpdateRegistry(bool doRegister) = 0;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Runs in the module's state; aggregation is not supported (CLASS_E_NOAGGREGATION).
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ComModule& module_;
    CLSID clsid_;
    std::string progId_;
};

} // namespace vq::com
