// A small COM module for the loader and class tests. Its start and end count themselves in the
// registry tree (which the test process shares with it), and its start fails while the value
// FailStart is "1".
#include <string>

#include "com/Module.h"
#include "com/Registry.h"
#include "com/SelfReg.h"

namespace {

// The loader tests read the counters and set FailStart under the same key, so both places must
// agree.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\ComFixture";
// {6E0C4A3B-1D2F-4B5A-9C8D-7E6F5A4B3C2D}
constexpr CLSID kThing = {0x6E0C4A3B, 0x1D2F, 0x4B5A, {0x9C, 0x8D, 0x7E, 0x6F, 0x5A, 0x4B, 0x3C, 0x2D}};

// Raises a counter by one, taking a missing value as 0. std::stoi throws on text that is no
// number, so these values must hold nothing else.
void Count(const char* name) {
    auto& tree = vq::com::RegistryTree::Instance();
    std::string v;
    int n = tree.GetValue(kKey, name, &v) ? std::stoi(v) : 0;
    tree.SetValue(kKey, name, std::to_string(n + 1));
}

class FixtureModule : public vq::com::ComModule {
public:
    FixtureModule() : ComModule("ComFixture", nullptr) {}
    BOOL InitInstance() override {
        std::string fail;
        // Checked before counting, so a refused start leaves Starts as it was.
        if (vq::com::RegistryTree::Instance().GetValue(kKey, "FailStart", &fail) && fail == "1") return FALSE;
        Count("Starts");
        return TRUE;
    }
    int ExitInstance() override {
        Count("Ends");
        return 0;
    }
};

// The local static is built on first use. The factory below is constructed during static
// initialisation and already needs the module then.
vq::com::ComModule& FixtureModuleObject() {
    static FixtureModule module;
    return module;
}

// A living instance keeps the module in use, which the loader tests observe through
// DllCanUnloadNow.
class Thing : public vq::com::ComObject<IUnknown> {
public:
    Thing() : ComObject(FixtureModuleObject()) {}
};

// The exports do not name the one instance, thingFactory; they reach it through the module passed
// to its constructor.
class ThingFactory : public vq::com::ObjectFactory {
public:
    ThingFactory() : ObjectFactory(FixtureModuleObject(), kThing, "ComFixture.Thing.1") {}
    HRESULT CreateObject(REFIID iid, void** out) override { return vq::com::CreateComObject<Thing>(iid, out); }
    bool UpdateRegistry(bool doRegister) override {
        if (!doRegister) return vq::com::UnregisterClassEntries(ClassId(), ProgId());
        vq::com::ClassRegistration reg;
        reg.clsid = ClassId();
        reg.progId = ProgId();
        reg.userTypeName = "Fixture thing";
        reg.threadingModel = "Both";
        return vq::com::RegisterClassEntries(FixtureModuleObject(), reg);
    }
} thingFactory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    vq::com::ModuleState state(FixtureModuleObject());
    return FixtureModuleObject().GetClassObject(clsid, iid, out);
}
STDAPI DllCanUnloadNow() {
    return FixtureModuleObject().CanUnloadNow();
}
STDAPI DllRegisterServer() {
    // Self-registration reports through an HRESULT, so a false result is turned into
    // SELFREG_E_CLASS.
    return FixtureModuleObject().UpdateRegistryAll(true) ? S_OK : SELFREG_E_CLASS;
}
STDAPI DllUnregisterServer() {
    return FixtureModuleObject().UpdateRegistryAll(false) ? S_OK : SELFREG_E_CLASS;
}
