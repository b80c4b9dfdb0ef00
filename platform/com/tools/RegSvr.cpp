// vq_regsvr: registers a COM module in the per-user registry tree, or unregisters it with /u, as
// regsvr32 does. The module is named by absolute path, so no library search path is consulted
// and the tree records the file that was registered.
//   vq_regsvr [/u] /absolute/path/to/module.so
// Exit status: 0 done, 1 usage, 2 the module could not be loaded, 3 its registration failed.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "com/ComApi.h"
#include "com/Loader.h"

int main(int argc, char** argv) {
    bool unregister = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/u") == 0 || std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (!path)
            path = argv[i];
        else
            path = nullptr, i = argc; // more than one module: usage
    }
    if (!path || path[0] != '/') {
        std::fprintf(stderr, "usage: vq_regsvr [/u] /absolute/path/to/module\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    {
        std::shared_ptr<vq::com::LoadedModule> module;
        HRESULT hr = vq::com::LoadedModule::Load(path, &module);
        if (FAILED(hr)) {
            std::fprintf(stderr, "vq_regsvr: %s could not be loaded (0x%08X)\n", path, static_cast<unsigned>(hr));
            status = 2;
        } else {
            hr = unregister ? module->DllUnregisterServer() : module->DllRegisterServer();
            if (FAILED(hr)) {
                std::fprintf(stderr, "vq_regsvr: %s of %s failed (0x%08X)\n",
                             unregister ? "DllUnregisterServer" : "DllRegisterServer", path, static_cast<unsigned>(hr));
                status = 3;
            } else {
                std::printf("%s %s\n", unregister ? "unregistered" : "registered", module->Path().c_str());
            }
        }
    }
    CoUninitialize();
    return status;
}
