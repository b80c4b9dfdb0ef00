// Windows Sockets 2.2 for the whole time FwUpdate is loaded; its callers do not start it.
#include "w32/winsock2.h"

namespace {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    } else if (reason == DLL_PROCESS_DETACH) {
        WSACleanup();
    }
    return TRUE;
}

} // namespace

W32_DLL_ENTRY(DllMain)
