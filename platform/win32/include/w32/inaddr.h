// inet_addr for the Windows code: the strict reading of W32inet_addr in place of glibc's, which
// accepts trailing text after the address.
#pragma once

#include <arpa/inet.h>

#include "w32/windows.h"

#ifndef W32_NO_INET_MACROS
#define inet_addr W32inet_addr
#endif
