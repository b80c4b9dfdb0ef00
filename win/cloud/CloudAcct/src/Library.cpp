// Load and unload of libCloudAcct: Windows Sockets 2.2 and WsAgent's crypto start while it is
// loaded, and end in the opposite order.
#include "WsAgentCalls.h"
#include "w32/winsock2.h"

namespace {

// NetUtil's start of Windows Sockets, carried here so that CloudAcct needs no NetUtil.
int InitWinSocketIntf() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

BOOL CloudAcctMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitWinSocketIntf(); // the result is not looked at: no socket is opened here
        cloudacct::wsAgentCalls().initCryption();
    } else if (reason == DLL_PROCESS_DETACH) {
        cloudacct::wsAgentCalls().uninitCryption();
        WSACleanup();
    }
    return TRUE;
}

} // namespace

W32_DLL_ENTRY(CloudAcctMain)
