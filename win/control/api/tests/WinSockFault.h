#pragma once

#include <atomic>

namespace ctltest {
// While set, every WinSock start in the process fails with WSASYSNOTREADY.
extern std::atomic<bool> gFailWinSockStart;
} // namespace ctltest
