// Shared between the network sources of W32Compat; not installed.
#pragma once

namespace w32net {

// The WSAE* code for an errno value.
int wsaFromErrno(int e);

} // namespace w32net
