#include "NpModule.h"

#include "CtlModule.h"
#include "ctl/CtlResources.h"
#include "w32/winsock2.h"

namespace {

// Unlike the control's own module, this one leaves the system's and display's sleep alone.
class CnpCtlQORVIpcam2App : public vq::com::ComModule {
public:
    CnpCtlQORVIpcam2App() : ComModule("npCtlQORVIpcam2", &ctl::Resources) {}

    BOOL InitInstance() override {
        if (!ComModule::InitInstance()) return FALSE;
        WSADATA data;
        // A failed start took no reference; a start with another version took one and gives it back.
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return FALSE;
        if (data.wVersion != MAKEWORD(2, 2)) {
            WSACleanup();
            return FALSE;
        }
        socketsStarted_ = true;
        return TRUE;
    }

    int ExitInstance() override {
        if (socketsStarted_) WSACleanup();
        socketsStarted_ = false;
        return ComModule::ExitInstance();
    }

private:
    bool socketsStarted_ = false;
};

// Runs the module's start at load and its end at unload (a browser loads the library with its
// loader, which knows nothing of the module object).
struct ModuleLifetime {
    ModuleLifetime() {
        vq::com::ModuleState state(np::PluginModule());
        started = np::PluginModule().InitInstance() != FALSE;
    }
    ~ModuleLifetime() {
        if (!started) return;
        vq::com::ModuleState state(np::PluginModule());
        np::PluginModule().ExitInstance();
    }
    bool started = false;
};
ModuleLifetime gLifetime;

} // namespace

namespace ctl {
vq::com::ComModule& CtlModule() {
    static CnpCtlQORVIpcam2App app;
    return app;
}
} // namespace ctl

namespace np {
vq::com::ComModule& PluginModule() {
    return ctl::CtlModule();
}
bool ModuleStarted() {
    return gLifetime.started;
}
} // namespace np
