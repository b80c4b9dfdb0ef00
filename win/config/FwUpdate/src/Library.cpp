// Windows Sockets 2.2 for the whole time FwUpdate is loaded; its callers do not start it.
#include "config/WinSockHold.h"

W32_DLL_ENTRY(config::holdWinSock)
