// The send from a bound address that both network stand-ins need (the camera SDK's network
// interfaces and WinSock): a limited broadcast leaves by the adapter of the socket's bound
// address, where Linux would route it by the table (the default route's adapter). IPv4 only.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>

namespace vq::netsend {

// Index of the interface that carries `address` (an alias label counts as its interface); 0 when
// none does.
unsigned interfaceIndexOfAddress(in_addr address);

// sendto() with `flags`, except that a datagram to 255.255.255.255 from a socket bound to one
// adapter's address is sent with that adapter and address as its packet information.
ssize_t sendFromBoundAddress(int fd, const void* data, size_t length, int flags, const sockaddr_in& to);

} // namespace vq::netsend
