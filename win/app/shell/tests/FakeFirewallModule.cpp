// A recording fake of the firewall manager's classes, served by a module of the test's own. What it
// is asked is appended to the value "Calls" of its registry key (which the test process shares with
// it, ";"-separated); "Fail" names the one call that fails (E_ACCESSDENIED); "Known" is the image
// path its authorised applications hold, "Enabled" ("1") that entry's flag; an added entry's path
// and name go to "Added".
#include <string>

#include "com/Module.h"
#include "com/Registry.h"
#include "shell/Firewall.h"

namespace {

// Stands in for the system firewall objects, handing out a chain from manager to policy, profile,
// application list and entry. Each step writes its name to a log in the registry before it
// answers, and the guarded steps fail when the script names them. The objects keep almost no
// state: the answers come from registry values at the moment of the call, so a test can change
// them between calls. Two factories are the entry points, reached through the exported
// class-object function.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\FakeFirewall";

// A missing value reads as an empty string. With "Fail" unset no call fails, because no recorded
// name is empty.
std::string valueOf(const char* name) {
    std::string v;
    return vq::com::RegistryTree::Instance().GetValue(kKey, name, &v) ? v : std::string();
}

// Records the call; true when it is the one to fail.
bool called(const char* name) {
    // The log is read, extended and written back whole; "Item" followed by "Add" leaves
    // "Item;Add", with no leading separator.
    std::string calls = valueOf("Calls");
    if (!calls.empty()) calls += ';';
    calls += name;
    vq::com::RegistryTree::Instance().SetValue(kKey, "Calls", calls);
    // Compared after recording, so the failing call is in the log too.
    return valueOf("Fail") == name;
}

std::string ansi(BSTR b) {
    return vq::com::AnsiFromBstr(b);
}

vq::com::ComModule& FakeModule() {
    // Built on first use. The factories at namespace scope call this from their constructors, so
    // the module exists before them and is destroyed after them.
    static vq::com::ComModule module("FakeFirewall", nullptr);
    return module;
}

class Application : public vq::com::ComObject<INetFwAuthorizedApplication> {
public:
    Application() : ComObject(FakeModule()) {}
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override {
        // On failure the caller's variable is left untouched.
        if (called("get_Enabled")) return E_ACCESSDENIED;
        *enabled = valueOf("Enabled") == "1" ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_ProcessImageFileName(BSTR path) override {
        if (called("put_ProcessImageFileName")) return E_ACCESSDENIED;
        // Kept only when the call succeeds; Applications::Add later reads it straight from the
        // object.
        path_ = ansi(path);
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        if (called("put_Name")) return E_ACCESSDENIED;
        name_ = ansi(name);
        return S_OK;
    }
    std::string path_, name_;
};

class Applications : public vq::com::ComObject<INetFwAuthorizedApplications> {
public:
    Applications() : ComObject(FakeModule()) {}
    HRESULT Item(BSTR imagePath, INetFwAuthorizedApplication** app) override {
        *app = nullptr;
        // The result is not used here: "Known" alone decides whether the lookup succeeds.
        called("Item");
        // The empty test comes first so that an empty path does not match an unset "Known". The
        // comparison is exact, including case.
        if (valueOf("Known").empty() || valueOf("Known") != ansi(imagePath)) return E_INVALIDARG;
        // Each lookup makes a new entry with empty path_ and name_; its enabled flag is read from
        // the registry when asked for.
        return vq::com::CreateComObject<Application>(IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(app));
    }
    HRESULT Add(INetFwAuthorizedApplication* app) override {
        if (called("Add")) return E_ACCESSDENIED;
        // Valid only for entries created by this module, since the fields are read directly and
        // not through the interface.
        auto* entry = static_cast<Application*>(app);
        // Stored as "path|name"; a later Add replaces the earlier text.
        vq::com::RegistryTree::Instance().SetValue(kKey, "Added", entry->path_ + "|" + entry->name_);
        return S_OK;
    }
};

class Profile : public vq::com::ComObject<INetFwProfile> {
public:
    Profile() : ComObject(FakeModule()) {}
    HRESULT get_AuthorizedApplications(INetFwAuthorizedApplications** apps) override {
        *apps = nullptr;
        // The out pointer is already null at this point, so a failed call never leaves a stale
        // one. The other getters of the chain keep the same order.
        if (called("get_AuthorizedApplications")) return E_ACCESSDENIED;
        return vq::com::CreateComObject<Applications>(IID_INetFwAuthorizedApplications, reinterpret_cast<void**>(apps));
    }
};

class Policy : public vq::com::ComObject<INetFwPolicy> {
public:
    Policy() : ComObject(FakeModule()) {}
    HRESULT get_CurrentProfile(INetFwProfile** profile) override {
        *profile = nullptr;
        if (called("get_CurrentProfile")) return E_ACCESSDENIED;
        return vq::com::CreateComObject<Profile>(IID_INetFwProfile, reinterpret_cast<void**>(profile));
    }
};

class Manager : public vq::com::ComObject<INetFwMgr> {
public:
    Manager() : ComObject(FakeModule()) {}
    HRESULT get_LocalPolicy(INetFwPolicy** policy) override {
        *policy = nullptr;
        if (called("get_LocalPolicy")) return E_ACCESSDENIED;
        return vq::com::CreateComObject<Policy>(IID_INetFwPolicy, reinterpret_cast<void**>(policy));
    }
};

class ManagerFactory : public vq::com::ObjectFactory {
public:
    ManagerFactory() : ObjectFactory(FakeModule(), CLSID_NetFwMgr, "FakeFirewall.Manager") {}
    HRESULT CreateObject(REFIID iid, void** out) override {
        // Recorded only; creating the manager cannot be made to fail through "Fail".
        called("CreateManager");
        return vq::com::CreateComObject<Manager>(iid, out);
    }
    // Reports success without writing any class registration.
    bool UpdateRegistry(bool) override { return true; }
} managerFactory;

class ApplicationFactory : public vq::com::ObjectFactory {
public:
    ApplicationFactory() : ObjectFactory(FakeModule(), CLSID_NetFwAuthorizedApplication, "FakeFirewall.Application") {}
    HRESULT CreateObject(REFIID iid, void** out) override {
        // Unlike the manager's creation, this one obeys "Fail".
        if (called("CreateApplication")) return E_ACCESSDENIED;
        return vq::com::CreateComObject<Application>(iid, out);
    }
    bool UpdateRegistry(bool) override { return true; }
} applicationFactory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    vq::com::ModuleState state(FakeModule());
    return FakeModule().GetClassObject(clsid, iid, out);
}
STDAPI DllCanUnloadNow() {
    return FakeModule().CanUnloadNow();
}
