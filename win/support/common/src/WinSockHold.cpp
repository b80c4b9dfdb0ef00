/*
 * Pairs one WSAStartup at process attach with one WSACleanup at process detach, ignoring thread
 * notifications.
 */
#include "config/WinSockHold.h"

namespace config {

BOOL holdWinSock(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    } else if (reason == DLL_PROCESS_DETACH) {
        WSACleanup();
    }
    return TRUE;
}

} // namespace config
