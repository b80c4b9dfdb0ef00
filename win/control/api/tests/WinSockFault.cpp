// Lets a test change how the module's WinSock start goes: this definition is exported by the test
// program, so the module's WSAStartup binds here first, and passes on to W32Compat.
#include <dlfcn.h>

#include <atomic>

#include "WinSockFault.h"
#include "w32/winsock2.h"

namespace ctltest {
std::atomic<WinSockStart> gWinSockStart{WinSockStart::AsAsked};
}

extern "C" int WSAStartup(WORD version, LPWSADATA data) {
    using Start = int (*)(WORD, LPWSADATA);
    static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "WSAStartup"));
    switch (ctltest::gWinSockStart.load()) {
    case ctltest::WinSockStart::Fail:
        return WSASYSNOTREADY;
    case ctltest::WinSockStart::OldVersion:
        return real ? real(MAKEWORD(1, 1), data) : WSASYSNOTREADY;
    default:
        return real ? real(version, data) : WSASYSNOTREADY;
    }
}
