#pragma once

#include <atomic>

namespace ctltest {
// How the process's WinSock starts go: as asked, failing with WSASYSNOTREADY, or started with
// version 1.1 whatever was asked.
enum class WinSockStart { AsAsked, Fail, OldVersion };
extern std::atomic<WinSockStart> gWinSockStart;
} // namespace ctltest
