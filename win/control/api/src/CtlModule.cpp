// The control module: its start and end, and the four entry points a host calls.
#include <string>

#include "CtlModule.h"
#include "com/CatRegister.h"
#include "com/TypeLib.h"
#include "comwnd/ExecutionState.h"
#include "ctl/CtlGuids.h"
#include "ctl/CtlResources.h"
#include "w32/winsock2.h"

namespace ctl {

namespace {

class CCtlQORVIpcamApp : public vq::com::ComModule {
public:
    CCtlQORVIpcamApp() : ComModule("CtlQORVIpcam", &ctl::Resources) {}

    BOOL InitInstance() override {
        if (!ComModule::InitInstance()) return FALSE;
        WSADATA data;
        // A start that failed took no reference, so there is nothing to clean up then; a start with
        // a version other than 2.2 did take one and gives it back.
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return FALSE;
        if (data.wVersion != MAKEWORD(2, 2)) {
            WSACleanup();
            return FALSE;
        }
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        return TRUE;
    }

    int ExitInstance() override {
        WSACleanup();
        return ComModule::ExitInstance();
    }
};

} // namespace

vq::com::ComModule& CtlModule() {
    static CCtlQORVIpcamApp app;
    return app;
}

} // namespace ctl

using ctl::CtlModule;
using vq::com::ModuleState;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    ModuleState state(CtlModule());
    return CtlModule().GetClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow() {
    ModuleState state(CtlModule());
    return CtlModule().CanUnloadNow();
}

STDAPI DllRegisterServer() {
    ModuleState state(CtlModule());
    if (FAILED(vq::com::RegisterModuleTypeLib(CtlModule(), ctl::IDR_TYPELIB))) return SELFREG_E_TYPELIB;
    if (!CtlModule().UpdateRegistryAll(true)) return SELFREG_E_CLASS;
    HRESULT hr = vq::com::CreateComponentCategory(CATID_SafeForInitializing, ctl::kSafeForInitializingText);
    if (FAILED(hr)) return hr;
    hr = vq::com::RegisterCLSIDInCategory(CLSID_CtlQORVIpcam, CATID_SafeForInitializing);
    if (FAILED(hr)) return hr;
    hr = vq::com::CreateComponentCategory(CATID_SafeForScripting, ctl::kSafeForScriptingText);
    if (FAILED(hr)) return hr;
    hr = vq::com::RegisterCLSIDInCategory(CLSID_CtlQORVIpcam, CATID_SafeForScripting);
    if (FAILED(hr)) return hr;
    return S_OK;
}

// The category removal's result is kept and returned, but does not stop the rest of the removal.
STDAPI DllUnregisterServer() {
    ModuleState state(CtlModule());
    HRESULT categories = vq::com::UnRegisterCLSIDInCategory(CLSID_CtlQORVIpcam, CATID_SafeForInitializing);
    if (SUCCEEDED(categories))
        categories = vq::com::UnRegisterCLSIDInCategory(CLSID_CtlQORVIpcam, CATID_SafeForScripting);
    if (FAILED(UnRegisterTypeLib(LIBID_CTLQORVIPCAMLib, ctl::kTypeLibMajor, ctl::kTypeLibMinor, ctl::kTypeLibLocale,
                                 SYS_WIN64)))
        return SELFREG_E_TYPELIB;
    if (!CtlModule().UpdateRegistryAll(false)) return SELFREG_E_CLASS;
    return categories;
}
