// A library entry that holds Windows Sockets 2.2 from the library's load to its unload, for the
// configuration libraries whose callers do not start it. Each library that links this archive
// registers its own copy: W32_DLL_ENTRY(config::holdWinSock).
#pragma once

#include "w32/winsock2.h"

namespace config {

BOOL holdWinSock(HINSTANCE instance, DWORD reason, LPVOID reserved);

} // namespace config
