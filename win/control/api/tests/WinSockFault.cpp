// Lets a test make the module's WinSock start fail: this definition is exported by the test
// program, so the module's WSAStartup binds here first, and passes on to W32Compat otherwise.
#include <dlfcn.h>

#include <atomic>

#include "WinSockFault.h"
#include "w32/winsock2.h"

namespace ctltest {
std::atomic<bool> gFailWinSockStart{false};
}

extern "C" int WSAStartup(WORD version, LPWSADATA data) {
    if (ctltest::gFailWinSockStart) return WSASYSNOTREADY;
    using Start = int (*)(WORD, LPWSADATA);
    static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "WSAStartup"));
    return real ? real(version, data) : WSASYSNOTREADY;
}
