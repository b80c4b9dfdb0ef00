// Windows Sockets 2 as the Windows libraries of this tree use it, over BSD sockets.
//
// - WSAStartup/WSACleanup keep a process-wide count; a socket cannot be made while it is 0.
// - Failures set the calling thread's last error (WSAGetLastError == GetLastError) to WSAE* codes.
// - SO_RCVTIMEO/SO_SNDTIMEO take a DWORD of milliseconds; a blocking call that runs out of time
//   fails with WSAETIMEDOUT.
// - fd_set is Windows' (a count and an array of sockets) and select is done with poll, so socket
//   numbers above 1024 are fine. A stream socket whose connect failed is not reported writable
//   (it is in the except set); getsockopt(SO_ERROR) gives the WSAE* code.
// - recv/recvfrom of a datagram larger than the buffer fill the buffer and fail with WSAEMSGSIZE.
// - A limited broadcast sent from a socket bound to one adapter's address leaves by that adapter.
// - Raw IPv4 sockets take IP_HDRINCL; SIO_RCVALL switches on reception of every IP packet of the
//   bound adapter.
//
// Include this header after the standard headers: the socket calls are macros naming the
// W32-prefixed functions (define W32_NO_SOCKET_MACROS to call them by those names only).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "w32/inaddr.h"
#include "w32/windows.h"

typedef int SOCKET; // the descriptor itself; -1 is invalid
typedef unsigned int u_int;
typedef unsigned short u_short;
typedef unsigned long u_long;
typedef unsigned char u_char;
typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in* PSOCKADDR_IN;
typedef struct sockaddr_in* LPSOCKADDR_IN;
typedef struct in_addr IN_ADDR;
typedef struct hostent HOSTENT;
typedef struct hostent* LPHOSTENT;
typedef struct timeval TIMEVAL;

#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
#define LOBYTE(w) ((BYTE)((w)&0xff))
#define HIBYTE(w) ((BYTE)(((w) >> 8) & 0xff))

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// Error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// Shutdown directions.
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

// ioctlsocket / WSAIoctl.
#ifndef FIONBIO
#define FIONBIO 0x5421
#endif
#define SIO_RCVALL 0x98000001u
#define RCVALL_OFF 0
#define RCVALL_ON 1

// Windows' fd_set: a count and an array, no limit on the socket numbers themselves.
#undef FD_SETSIZE
#define FD_SETSIZE 64
typedef struct W32fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
} W32fd_set;
W32_API int W32FDIsSet(SOCKET s, W32fd_set* set);
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#define FD_ZERO(set) (((W32fd_set*)(set))->fd_count = 0)
#define FD_ISSET(s, set) W32FDIsSet((SOCKET)(s), (W32fd_set*)(set))
#define FD_SET(s, set)                                                                                                 \
    do {                                                                                                               \
        W32fd_set* w32set_ = (W32fd_set*)(set);                                                                        \
        u_int w32i_;                                                                                                   \
        for (w32i_ = 0; w32i_ < w32set_->fd_count; ++w32i_)                                                            \
            if (w32set_->fd_array[w32i_] == (SOCKET)(s)) break;                                                        \
        if (w32i_ == w32set_->fd_count && w32set_->fd_count < FD_SETSIZE)                                              \
            w32set_->fd_array[w32set_->fd_count++] = (SOCKET)(s);                                                      \
    } while (0)
#define FD_CLR(s, set)                                                                                                 \
    do {                                                                                                               \
        W32fd_set* w32set_ = (W32fd_set*)(set);                                                                        \
        for (u_int w32i_ = 0; w32i_ < w32set_->fd_count; ++w32i_)                                                      \
            if (w32set_->fd_array[w32i_] == (SOCKET)(s)) {                                                             \
                w32set_->fd_array[w32i_] = w32set_->fd_array[--w32set_->fd_count];                                     \
                break;                                                                                                 \
            }                                                                                                          \
    } while (0)

W32_API int WSAStartup(WORD version, LPWSADATA data);
W32_API int WSACleanup(void);
W32_API int WSAGetLastError(void);
W32_API void WSASetLastError(int code);
// Tests: the current start-up count.
W32_API int W32WinsockStartupCount(void);

W32_API SOCKET W32socket(int af, int type, int protocol);
W32_API int W32closesocket(SOCKET s);
W32_API int W32bind(SOCKET s, const struct sockaddr* addr, int len);
W32_API int W32connect(SOCKET s, const struct sockaddr* addr, int len);
W32_API int W32listen(SOCKET s, int backlog);
W32_API SOCKET W32accept(SOCKET s, struct sockaddr* addr, int* len);
W32_API int W32shutdown(SOCKET s, int how);
W32_API int W32send(SOCKET s, const char* buf, int len, int flags);
W32_API int W32recv(SOCKET s, char* buf, int len, int flags);
W32_API int W32sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
W32_API int W32recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
W32_API int W32select(int nfds, W32fd_set* readfds, W32fd_set* writefds, W32fd_set* exceptfds,
                      const struct timeval* timeout);
W32_API int W32setsockopt(SOCKET s, int level, int name, const char* value, int len);
W32_API int W32getsockopt(SOCKET s, int level, int name, char* value, int* len);
W32_API int W32getsockname(SOCKET s, struct sockaddr* addr, int* len);
W32_API int W32getpeername(SOCKET s, struct sockaddr* addr, int* len);
W32_API int W32ioctlsocket(SOCKET s, long cmd, u_long* arg);
W32_API int W32WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen, LPDWORD returned,
                        LPVOID overlapped, LPVOID completion);
W32_API int W32gethostname(char* name, int len);
W32_API struct hostent* W32gethostbyname(const char* name); // per thread, IPv4 only
W32_API char* W32inet_ntoa(struct in_addr in);              // per thread buffer

#ifndef W32_NO_SOCKET_MACROS
#define fd_set W32fd_set
#define socket W32socket
#define closesocket W32closesocket
#define bind W32bind
#define connect W32connect
#define listen W32listen
#define accept W32accept
#define shutdown W32shutdown
#define send W32send
#define recv W32recv
#define sendto W32sendto
#define recvfrom W32recvfrom
#define select W32select
#define setsockopt W32setsockopt
#define getsockopt W32getsockopt
#define getsockname W32getsockname
#define getpeername W32getpeername
#define ioctlsocket W32ioctlsocket
#define WSAIoctl W32WSAIoctl
#define gethostname W32gethostname
#define gethostbyname W32gethostbyname
#define inet_ntoa W32inet_ntoa
#endif
