// IP Helper as the Windows libraries of this tree use it: adapter information, the interface
// table, flushing the ARP (neighbour) table of an interface and resolving an address by ARP.
// Over getifaddrs, netlink and a packet socket.
#pragma once

#include "w32/winsock2.h"

#define NO_ERROR 0u
#define ERROR_BAD_NET_NAME 67u
#define ERROR_GEN_FAILURE 31u
#define ERROR_BUFFER_OVERFLOW 111u
#define ERROR_NO_DATA 232u

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MAX_INTERFACE_NAME_LEN 256
#define MAXLEN_PHYSADDR 8
#define MAXLEN_IFDESCR 256

#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_LOOPBACK 24
#define MIB_IF_ADMIN_STATUS_UP 1
#define MIB_IF_ADMIN_STATUS_DOWN 2
#define IF_OPER_STATUS_NON_OPERATIONAL 0
#define IF_OPER_STATUS_OPERATIONAL 5

typedef uint32_t IPAddr; // network byte order
typedef ULONG* PULONG;
typedef void* PVOID;

typedef struct {
    char String[4 * 4];
} IP_ADDRESS_STRING, *PIP_ADDRESS_STRING, IP_MASK_STRING, *PIP_MASK_STRING;

typedef struct _IP_ADDR_STRING {
    struct _IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

typedef struct _IP_ADAPTER_INFO {
    struct _IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    int64_t LeaseObtained;
    int64_t LeaseExpires;
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

typedef struct _MIB_IFROW {
    WCHAR wszName[MAX_INTERFACE_NAME_LEN];
    DWORD dwIndex;
    DWORD dwType;
    DWORD dwMtu;
    DWORD dwSpeed;
    DWORD dwPhysAddrLen;
    BYTE bPhysAddr[MAXLEN_PHYSADDR];
    DWORD dwAdminStatus;
    DWORD dwOperStatus;
    DWORD dwLastChange;
    DWORD dwInOctets;
    DWORD dwInUcastPkts;
    DWORD dwInNUcastPkts;
    DWORD dwInDiscards;
    DWORD dwInErrors;
    DWORD dwInUnknownProtos;
    DWORD dwOutOctets;
    DWORD dwOutUcastPkts;
    DWORD dwOutNUcastPkts;
    DWORD dwOutDiscards;
    DWORD dwOutErrors;
    DWORD dwOutQLen;
    DWORD dwDescrLen;
    BYTE bDescr[MAXLEN_IFDESCR];
} MIB_IFROW, *PMIB_IFROW;

typedef struct _MIB_IFTABLE {
    DWORD dwNumEntries;
    MIB_IFROW table[1];
} MIB_IFTABLE, *PMIB_IFTABLE;

// Adapters other than loopback, in interface index order: the first IPv4 address and mask (all of
// them chained), the first gateway through the adapter ("0.0.0.0" when none), the MAC.
// ERROR_BUFFER_OVERFLOW with *size set when the buffer is too small; ERROR_NO_DATA when none.
W32_API DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size);
// Every interface, loopback included; sorted by index when `order` (always, here).
// ERROR_INSUFFICIENT_BUFFER with *size set when too small; ERROR_NO_DATA when there are none.
W32_API DWORD GetIfTable(PMIB_IFTABLE table, PULONG size, BOOL order);
// Removes the learnt IPv4 neighbours of that interface (needs the rights to change them).
W32_API DWORD FlushIpNetTable(DWORD ifIndex);
// The MAC of `dest` (from the neighbour table, else by ARP requests for up to about 3 s), from
// the adapter of `src` (0: the adapter whose subnet holds dest). ERROR_BAD_NET_NAME without answer.
W32_API DWORD SendARP(IPAddr dest, IPAddr src, PVOID macAddr, PULONG physAddrLen);
