/*
 * Wraps Winsock and IP helper calls in flat functions: UDP sockets, a probe that finds a camera
 * and the local address facing it, raw IPv4 user packets, and an in-memory list of device records.
 * InitWinSocketIntf has to succeed before the socket and name calls can work. The probe is built
 * on SendUdpPacket and ReceiveUdpPacket, while the raw calls do their waiting through rawWait. The
 * device list and its mutex are shared by the whole process: the DLL entry creates them on attach
 * and frees them on detach, and the list calls take the mutex when their lock argument is not 0.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "NetUtil/NetUtil.h"
#include "w32/iphlpapi.h"

namespace {

// Kind, number and magic take 4 bytes each, the five texts 32 each and the port 4: 12 + 160 + 4 =
// 176.
constexpr int kProbeSize = 176;
constexpr int kProbePort = 600;
constexpr const char* kProbeBroadcast = "255.255.255.255";
constexpr int kLocalLinkDefaultPort = 1025;
constexpr int kRawHeaderSize = 32; // IPv4 header + this system's 12-byte header
// The IPv4 total length is a 16-bit field, so a packet ends at 65535 bytes; 65535 - 32 leaves
// 65503.
constexpr int kRawMaxPayload = 65503;
constexpr uint32_t kRawMagic1 = 0x514F5256; // "QORV" read big-endian, stored little-endian
constexpr uint32_t kRawMagic2 = 0x4950434D; // the bytes "MCPI"

// One record of the DevMan list: a probe image behind a validity word and an address text.
struct DevManRecord {
    // With 0 here QueryDevManInfo still finds the record but answers 1 and gives no address. The
    // probe image starts 36 bytes in, at kind, with the probe's own order and widths.
    int32_t valid;
    char address[32];
    uint32_t kind;   // always 0
    uint32_t number; // always 0
    uint8_t magic[4];
    char serialNumber[32];
    char sipAccount[32];
    char sipServerName[32];
    char sipServerDomain[32];
    char sipServerAddress[32];
    int32_t sipServerPort;
};

// A Win32 mutex belongs to the thread that took it; that thread may take it again and must release
// it as many times.
HANDLE gDevManMutex = nullptr;
std::list<DevManRecord>* gDevMan = nullptr;

// The list and mutex exist just between attach and detach, so no list function may run outside
// that span. Thread notifications pass through both branches untouched.
BOOL NetUtilMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        gDevManMutex = CreateMutexA(nullptr, FALSE, nullptr);
        gDevMan = new std::list<DevManRecord>;
    } else if (reason == DLL_PROCESS_DETACH) {
        delete gDevMan;
        gDevMan = nullptr;
        if (gDevManMutex) CloseHandle(gDevManMutex);
        gDevManMutex = nullptr;
    }
    return TRUE;
}

bool empty(const char* s) {
    return !s || !*s;
}

// Texts hold at most 31 characters; the rest of the field stays zero.
void setText(char (&field)[32], const char* text) {
    // sameText compares the whole 32 bytes, so remains of a longer earlier text would break a
    // match. A null or empty text leaves the field empty.
    std::memset(field, 0, sizeof field);
    if (!empty(text)) std::memcpy(field, text, strnlen(text, sizeof field - 1));
}

// Sends text through setText first, so both sides are cut and padded alike: a 40-character serial
// number matches the record holding its first 31 characters. Null and empty text both match an
// empty field.
bool sameText(const char (&field)[32], const char* text) {
    char probe[32];
    setText(probe, text);
    return std::memcmp(probe, field, sizeof probe) == 0;
}

// Copies text cut to size - 1 and zero-terminated.
void copyOut(char* out, int size, const char* text) {
    if (!out || size <= 0) return;
    size_t n = strnlen(text, static_cast<size_t>(size) - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

void zeroOut(char* out, int size) {
    if (out && size > 0) out[0] = 0;
}

bool parseAddress(const char* text, in_addr* out) {
    if (empty(text)) return false;
    uint32_t a = inet_addr(text);
    // inet_addr returns INADDR_NONE for text it can't read, and the broadcast address has that
    // same value, so its text must be told apart by comparison.
    if (a == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) return false;
    out->s_addr = a;
    return true;
}

// inet_ntoa returns a buffer that a later call may overwrite; the std::string copies it out at
// once.
std::string dotted(in_addr a) {
    return inet_ntoa(a);
}

// Holds the mutex for a scope, so early returns release it too. With lock 0 it does nothing: the
// caller is then expected to have called LockDevManList or to need no exclusion.
struct Locked {
    bool held;
    explicit Locked(int lock) : held(lock != 0) {
        if (held) WaitForSingleObject(gDevManMutex, INFINITE);
    }
    ~Locked() {
        if (held) ReleaseMutex(gDevManMutex);
    }
};

// Call with the list locked. std::list nodes do not move, so the pointer stays good until that
// record is erased or the list is cleared.
DevManRecord* findSerial(const char* serial) {
    for (auto& r : *gDevMan)
        if (sameText(r.serialNumber, serial)) return &r;
    return nullptr;
}

bool setBlocking(SOCKET s) {
    u_long off = 0;
    return ioctlsocket(s, FIONBIO, &off) == 0;
}

// 1 ready, 0 time-out, -1 error. A negative time-out waits without limit.
int waitFor(SOCKET s, bool forWrite, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // 1500 ms becomes 1 s and 500000 us. A negative time-out gives a meaningless value here, but
    // select then gets a null pointer instead.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = select(s + 1, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
    return r < 0 ? -1 : r == 0 ? 0 : 1;
}

// memcpy works at any alignment and keeps the machine's byte order, which is little-endian on
// Windows.
void putWord(uint8_t* at, uint32_t v) {
    std::memcpy(at, &v, 4);
}
uint32_t getWord(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Relies on the target being zeroed already: at most 31 bytes are written, so the last byte of the
// 32 remains the terminator.
void putProbeText(uint8_t* at, const char* text) {
    if (!empty(text)) std::memcpy(at, text, strnlen(text, 31));
}

// Padding counts as well, so an answer has to return the zero bytes behind the text unchanged.
bool sameProbeText(const uint8_t* at, const uint8_t* sent) {
    return std::memcmp(at, sent, 32) == 0;
}

// Reads big-endian words, so the caller stores the result high byte first. The checksum field must
// be zero while this runs; summing the finished header again then folds to 0xffff.
uint16_t internetChecksum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (n & 1) sum += static_cast<uint32_t>(data[n - 1] << 8);
    // Adding the carry can produce another one, hence a loop: 0x1ffff gives 0x10000, then 1, and
    // the result is 0xfffe.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Sum of the complements of the 16-bit little-endian words, low 16 bits, no end-around carry.
uint16_t userCheck(const uint8_t* data, size_t n) {
    // Bytes 01 02 03 give the words 0x0201 and, with a zero high byte for the odd end, 0x0003.
    // Their complements 0xfdfe and 0xfffc add up to 0x1fdfa, so the result is 0xfdfa.
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        sum += static_cast<uint16_t>(~static_cast<uint16_t>(data[i] | data[i + 1] << 8));
    if (i < n) sum += static_cast<uint16_t>(~static_cast<uint16_t>(data[i]));
    return static_cast<uint16_t>(sum);
}

void dumpBytes(FILE* dump, const uint8_t* data, int n) {
    for (int i = 0; i < n; ++i) {
        std::fprintf(dump, "0x%02lx ", static_cast<unsigned long>(data[i]));
        // Breaks the row after 8 bytes. The final newline comes regardless, so a count divisible
        // by 8 ends with an empty line.
        if ((i + 1) % 8 == 0) std::fprintf(dump, "\n");
    }
    std::fprintf(dump, "\n");
}

// Raw calls: a negative time-out means blocking; otherwise non-blocking (it stays so) and a
// bounded wait. 1 ready, 0 time-out, -1 error.
int rawWait(SOCKET s, bool forWrite, int timeoutMs) {
    // Set on each call because the previous one may have left the socket in the other mode. With a
    // negative time-out the following send or receive does the waiting itself.
    u_long mode = timeoutMs < 0 ? 0 : 1;
    if (ioctlsocket(s, FIONBIO, &mode) != 0) return -1;
    if (timeoutMs < 0) return 1;
    return waitFor(s, forWrite, timeoutMs);
}

} // namespace

W32_DLL_ENTRY(NetUtilMain)

NETUTIL_API int InitWinSocketIntf(void) {
    // WSAStartup returns its error code directly, 0 for success. A successful call needs its own
    // DeinitWinSocketIntf, as Winsock counts them.
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

NETUTIL_API int DeinitWinSocketIntf(void) {
    return WSACleanup();
}

NETUTIL_API int CloseWinSocket(SOCKET s) {
    return closesocket(s);
}

// Read this straight after the failing call: the code is kept per thread and later Winsock calls
// can replace it.
NETUTIL_API int GetWinRawSocketError(void) {
    return WSAGetLastError();
}

NETUTIL_API void SetWinRawSocketError(int code) {
    WSASetLastError(code);
}

// Returns how many addresses the host has, not how many were written. With two addresses and count
// 1 it fills list[0] and returns 2, so a null list just counts. Null slots are skipped but still
// counted, and a slot must have room for 16 characters.
NETUTIL_API int EnumHostIPAddressList(char** list, int count) {
    char name[256];
    if (gethostname(name, sizeof name) != 0) return -1;
    hostent* h = gethostbyname(name);
    if (!h || h->h_addrtype != AF_INET || h->h_length != 4) return -1;
    int n = 0;
    for (; h->h_addr_list[n]; ++n) {
        if (list && n < count && list[n]) {
            in_addr a;
            std::memcpy(&a, h->h_addr_list[n], 4);
            copyOut(list[n], 16, dotted(a).c_str());
        }
    }
    return n;
}

// output must have room for 16 characters, the longest dotted address plus its terminator. It is
// emptied before anything can fail, and a name with several addresses yields the first one.
NETUTIL_API int ResolveHostName(const char* name, void*, char* output) {
    if (!output) return -1;
    output[0] = 0;
    if (empty(name)) return -1;
    hostent* h = gethostbyname(name);
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) return -1;
    in_addr a;
    std::memcpy(&a, h->h_addr_list[0], 4);
    copyOut(output, 16, dotted(a).c_str());
    return 0;
}

// Tests the port by trying to bind a new socket to it on all local addresses. Returns 1 when it is
// taken, 0 otherwise and -1 when no socket could be made.
NETUTIL_API int CheckTCPIPPortInUse(int port, int datagram) {
    SOCKET s = socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    int inUse = 0;
    // Other bind errors don't count as in use. The error code has to be read here, before shutdown
    // and closesocket can change it.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && WSAGetLastError() == WSAEADDRINUSE) inUse = 1;
    shutdown(s, SD_BOTH);
    closesocket(s);
    return inUse;
}

NETUTIL_API int QueryLocalLinkIpAddrByRemoteIpAddr(const char* remote, int port, char* output, int outputSize) {
    if (!output || outputSize <= 0) return -1;
    output[0] = 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port <= 0 ? kLocalLinkDefaultPort : port));
    if (!parseAddress(remote, &to.sin_addr)) return -1;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in local{};
    int len = sizeof local;
    int rc = -1;
    // Connecting a UDP socket sends nothing; it makes the system pick a route, and getsockname
    // then reads the local address chosen for it.
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
        copyOut(output, outputSize, dotted(local.sin_addr).c_str());
        rc = 0;
    }
    closesocket(s);
    return rc;
}

// An empty address binds to all local ones and port 0 lets the system choose a port. Without the
// broadcast flag the socket may not send to a broadcast address.
NETUTIL_API SOCKET OpenUdpSocket(const char* localAddress, int port, int broadcast) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (empty(localAddress))
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (!parseAddress(localAddress, &a.sin_addr))
        return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    BOOL on = TRUE;
    if ((broadcast && setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) ||
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // closesocket may replace the last error, so the cause of the failure is kept and put back
        // for the caller.
        int e = WSAGetLastError();
        closesocket(s);
        WSASetLastError(e);
        return INVALID_SOCKET;
    }
    return s;
}

NETUTIL_API int CloseUdpSocket(SOCKET s) {
    if (s == INVALID_SOCKET) return -1;
    return closesocket(s);
}

NETUTIL_API int ConfigureUdpSocketRecvBuffer(SOCKET s, int size) {
    if (s == INVALID_SOCKET || size <= 0) return -1;
    return setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
}

// Returns the byte count, 0 on time-out and -1 on error; a negative time-out blocks. An empty
// datagram also gives 0, but then fromLength is set, whereas a time-out leaves it 0. from must
// have room for a sockaddr_in.
NETUTIL_API int ReceiveUdpPacket(SOCKET s, char* buffer, int size, struct sockaddr* from, int* fromLength,
                                 int timeoutMs) {
    if (s == INVALID_SOCKET || !buffer || size <= 0) return -1;
    sockaddr_in src{};
    int srcLen = sizeof src;
    if (from) std::memset(from, 0, sizeof(sockaddr_in));
    if (fromLength) *fromLength = 0;
    // The socket may still be non-blocking from earlier use; recvfrom would then fail at once
    // instead of waiting when the time-out is negative.
    if (!setBlocking(s)) return -1;
    if (timeoutMs >= 0) {
        int w = waitFor(s, false, timeoutMs);
        if (w <= 0) return w;
    }
    int n = recvfrom(s, buffer, size, 0, reinterpret_cast<sockaddr*>(&src), &srcLen);
    if (n < 0) return -1;
    if (from) std::memcpy(from, &src, sizeof src);
    if (fromLength) *fromLength = srcLen;
    return n;
}

// Sends count copies, at least one, and waits for the socket to become writable just once, before
// the first copy.
NETUTIL_API int SendUdpPacket(SOCKET s, const char* data, int length, const struct sockaddr* to, int toLength,
                              int count, int timeoutMs) {
    if (s == INVALID_SOCKET || !data || length <= 0 || !to || toLength < static_cast<int>(sizeof(sockaddr_in)))
        return -1;
    if (!setBlocking(s)) return -1;
    if (timeoutMs >= 0) {
        int w = waitFor(s, true, timeoutMs);
        if (w <= 0) return w;
    }
    int times = count > 1 ? count : 1;
    int first = -1;
    int last = -1;
    for (int i = 0; i < times; ++i) {
        last = sendto(s, data, length, 0, to, toLength);
        // The first copy that went out decides the result: -1, 176, -1 returns 176. When none
        // succeeds, the last error value is returned.
        if (last >= 0 && first < 0) first = last;
    }
    return first >= 0 ? first : last;
}

// Sends a probe, by default as a broadcast to port 600, and waits for the matching answer. On
// success it returns 0, fills both address texts and leaves the socket connected to the camera;
// otherwise it returns -1. The socket must allow broadcasts if destAddress is empty.
NETUTIL_API int QueryLocalLinkIpAddrByRemoteSipAccountInfo(SOCKET s, const char* destAddress, int destPort,
                                                           const char* serialNumber, const char* sipAccount,
                                                           const char* sipServerName, const char* sipServerDomain,
                                                           const char* sipServerAddress, int sipServerPort,
                                                           char* localAddress, int localAddressSize,
                                                           char* cameraAddress, int cameraAddressSize, int sendCount,
                                                           int timeoutMs) {
    zeroOut(localAddress, localAddressSize);
    zeroOut(cameraAddress, cameraAddressSize);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(destPort <= 0 ? kProbePort : destPort));
    if (!parseAddress(empty(destAddress) ? kProbeBroadcast : destAddress, &to.sin_addr)) return -1;

    srand(GetTickCount());
    uint32_t number = 0;
    // Joins two draws, so 0x0012 and 0x3456 give 0x00123456. A 0 is drawn again, up to a limit
    // that keeps the loop finite.
    for (int draws = 0; number == 0 && draws < 1000; ++draws) {
        uint32_t high = static_cast<uint32_t>(rand());
        uint32_t low = static_cast<uint32_t>(rand()) & 0xFFFF;
        number = high << 16 | low;
    }
    // Zeroed from the start, because putProbeText writes no padding and a port of 0 or less is not
    // written at all.
    uint8_t probe[kProbeSize] = {};
    putWord(probe, 1);
    putWord(probe + 4, number);
    std::memcpy(probe + 8, "MCSF", 4);
    putProbeText(probe + 12, serialNumber);
    putProbeText(probe + 44, sipAccount);
    putProbeText(probe + 76, sipServerName);
    putProbeText(probe + 108, sipServerDomain);
    putProbeText(probe + 140, sipServerAddress);
    if (sipServerPort > 0) putWord(probe + 172, static_cast<uint32_t>(sipServerPort));

    int sent = SendUdpPacket(s, reinterpret_cast<const char*>(probe), kProbeSize, reinterpret_cast<sockaddr*>(&to),
                             sizeof to, sendCount > 0 ? sendCount : 1, timeoutMs);
    // Covers a time-out (0), an error (-1) and a partial send alike.
    if (sent < kProbeSize) return -1;

    auto isAnswer = [&](const uint8_t* d, int n) {
        // The length test comes first, as buf holds nothing usable after an error or a short
        // datagram. A probe has kind 1 and an answer kind 0, so a probe heard back is refused. The
        // account at offset 44 is left out of the comparison.
        return n >= kProbeSize && getWord(d) == 0 && getWord(d + 4) == number &&
               std::memcmp(d + 8, probe + 8, 4) == 0 && sameProbeText(d + 12, probe + 12) &&
               sameProbeText(d + 76, probe + 76) && sameProbeText(d + 108, probe + 108) &&
               sameProbeText(d + 140, probe + 140) && getWord(d + 172) == getWord(probe + 172);
    };
    // Takes the answer: the socket stays connected to the camera; its own address is the local one.
    auto accept = [&](const sockaddr_in& from) {
        sockaddr_in local{};
        int len = sizeof local;
        // A socket bound to all addresses reports no particular one until connect ties it to a
        // route, so getsockname has to come second.
        if (connect(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) != 0)
            return false;
        copyOut(localAddress, localAddressSize, dotted(local.sin_addr).c_str());
        copyOut(cameraAddress, cameraAddressSize, dotted(from.sin_addr).c_str());
        return true;
    };

    uint8_t buf[1024];
    sockaddr_in from{};
    int fromLen = sizeof from;
    // Without a limit just one datagram is awaited, and one that does not match ends the call with
    // -1.
    if (timeoutMs < 0) {
        int n = ReceiveUdpPacket(s, reinterpret_cast<char*>(buf), sizeof buf, reinterpret_cast<sockaddr*>(&from),
                                 &fromLen, -1);
        return isAnswer(buf, n) && accept(from) ? 0 : -1;
    }
    const DWORD start = GetTickCount();
    // Unsigned subtraction survives the wrap of the tick counter: from 0xfffffff0 to 0x00000010 is
    // 0x20, that is 32 ms.
    while (GetTickCount() - start <= static_cast<DWORD>(timeoutMs)) {
        int n = ReceiveUdpPacket(s, reinterpret_cast<char*>(buf), sizeof buf, reinterpret_cast<sockaddr*>(&from),
                                 &fromLen, 0);
        // Receiving with time-out 0 only polls, so stray datagrams cannot stretch the overall
        // wait. An empty poll, an error or a foreign datagram just leads to the next round.
        if (n > 0 && isAnswer(buf, n) && accept(from)) return 0;
        SwitchToThread();
    }
    return -1;
}

// Returns 1 on success and 0 on failure, unlike the 0 and -1 used elsewhere here. Success means
// the interface table was read; the results of the single flushes are not looked at.
NETUTIL_API int FlushARPCache(void) {
    ULONG size = 0;
    // Asks for the needed size first: a null table is expected to fail with
    // ERROR_INSUFFICIENT_BUFFER. ERROR_NO_DATA means there are no interfaces, hence nothing to
    // flush.
    DWORD rc = GetIfTable(nullptr, &size, TRUE);
    if (rc == ERROR_NO_DATA) return 1;
    if (rc != ERROR_INSUFFICIENT_BUFFER || size == 0) return 0;
    auto* table = static_cast<MIB_IFTABLE*>(std::malloc(size));
    if (!table) return 0;
    int result = 0;
    if (GetIfTable(table, &size, TRUE) == NO_ERROR) {
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            FlushIpNetTable(table->table[i].dwIndex);
        result = 1;
    }
    std::free(table);
    return result;
}

// Keeps the list steady across several calls: lock, query, add, unlock, passing lock 0 in between.
// UnlockDevManList has to come from the same thread.
NETUTIL_API int LockDevManList(void) {
    WaitForSingleObject(gDevManMutex, INFINITE);
    return 0;
}

NETUTIL_API int UnlockDevManList(void) {
    ReleaseMutex(gDevManMutex);
    return 0;
}

// Adds a record or, with update set, overwrites the one that has this serial number. Without
// update an existing serial number gives -1, which keeps serial numbers unique; update with an
// unknown one adds it.
NETUTIL_API int AddToDevManList(int lock, int update, int valid, const char* address, const char* serialNumber,
                                const char* sipAccount, const char* sipServerName, const char* sipServerDomain,
                                const char* sipServerAddress, int sipServerPort) {
    if (empty(serialNumber)) return -1;
    Locked guard(lock);
    DevManRecord* r = findSerial(serialNumber);
    if (r && !update) return -1;
    if (!r) {
        try {
            // DevManRecord{} zeroes the fields, and that is where kind and number get their 0.
            // Running out of memory becomes -1 instead of an exception reaching the caller.
            gDevMan->push_back(DevManRecord{});
        } catch (const std::bad_alloc&) {
            return -1;
        }
        r = &gDevMan->back();
        std::memcpy(r->magic, "MCSF", 4);
    }
    // An update replaces these fields as a whole: a null text clears what was stored before.
    r->valid = valid;
    setText(r->address, address);
    setText(r->serialNumber, serialNumber);
    setText(r->sipAccount, sipAccount);
    setText(r->sipServerName, sipServerName);
    setText(r->sipServerDomain, sipServerDomain);
    setText(r->sipServerAddress, sipServerAddress);
    r->sipServerPort = sipServerPort;
    return 0;
}

NETUTIL_API int RemoveFromDevManList(int lock, const char* serialNumber) {
    if (empty(serialNumber)) return -1;
    Locked guard(lock);
    for (auto it = gDevMan->begin(); it != gDevMan->end(); ++it) {
        if (sameText(it->serialNumber, serialNumber)) {
            // erase invalidates the iterator, so the loop must end here.
            gDevMan->erase(it);
            return 0;
        }
    }
    return -1;
}

NETUTIL_API int FlushDevManList(int lock) {
    Locked guard(lock);
    gDevMan->clear();
    return 0;
}

// Looks for the serial number plus whichever other values are given; an empty text or a port of 0
// or less matches anything. Returns 0 with the address, 1 for a record marked not valid and -1 for
// no match. The whole outputSize is zeroed first, so it must not exceed the real buffer.
NETUTIL_API int QueryDevManInfo(int lock, char* output, int outputSize, const char* serialNumber,
                                const char* sipAccount, const char* sipServerName, const char* sipServerDomain,
                                const char* sipServerAddress, int sipServerPort) {
    if (output && outputSize > 0) std::memset(output, 0, static_cast<size_t>(outputSize));
    if (empty(serialNumber)) return -1;
    Locked guard(lock);
    for (const auto& r : *gDevMan) {
        if (!sameText(r.serialNumber, serialNumber)) continue;
        if (!empty(sipAccount) && !sameText(r.sipAccount, sipAccount)) continue;
        if (!empty(sipServerName) && !sameText(r.sipServerName, sipServerName)) continue;
        if (!empty(sipServerDomain) && !sameText(r.sipServerDomain, sipServerDomain)) continue;
        if (!empty(sipServerAddress) && !sameText(r.sipServerAddress, sipServerAddress)) continue;
        if (sipServerPort > 0 && sipServerPort != r.sipServerPort) continue;
        if (r.valid == 0) return 1;
        // The 33rd byte stays zero, so copyOut finds an end even if the 32 bytes of the field were
        // full.
        char address[33] = {};
        std::memcpy(address, r.address, sizeof r.address);
        copyOut(output, outputSize, address);
        return 0;
    }
    return -1;
}

// Needs a real local address, empty is refused: receiving all packets works on the adapter that
// the socket is bound to.
NETUTIL_API SOCKET OpenWinRawSocket(const char* localAddress) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (!parseAddress(localAddress, &a.sin_addr)) return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_RAW, 255);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    BOOL on = TRUE;
    DWORD all = RCVALL_ON;
    DWORD returned = 0;
    // The order counts: SIO_RCVALL requires a bound socket, so bind precedes it. IP_HDRINCL makes
    // the sender supply the IPv4 header, which SendWinRawUserData builds.
    if (setsockopt(s, IPPROTO_IP, IP_HDRINCL, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        WSAIoctl(s, SIO_RCVALL, &all, sizeof all, nullptr, 0, &returned, nullptr, nullptr) != 0) {
        int e = WSAGetLastError();
        closesocket(s);
        WSASetLastError(e);
        return INVALID_SOCKET;
    }
    return s;
}

NETUTIL_API int SendWinRawUserData(SOCKET s, int timeoutMs, const char* sourceAddress, const char* destAddress,
                                   const void* payload, int payloadLength, FILE* dump) {
    if (s == INVALID_SOCKET || !payload || payloadLength <= 0 || payloadLength > kRawMaxPayload) return -1;
    in_addr src{}, dst{};
    if (!parseAddress(empty(sourceAddress) ? "127.0.0.1" : sourceAddress, &src) ||
        !parseAddress(empty(destAddress) ? "255.255.255.255" : destAddress, &dst))
        return -1;
    const int total = kRawHeaderSize + payloadLength;
    auto* packet = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(total)));
    if (!packet) return -1;
    // Version 4 and a header of 5 words, 20 bytes. The total length follows high byte first: 100
    // payload bytes make 132, stored as 00 84.
    packet[0] = 0x45;
    packet[2] = static_cast<uint8_t>(total >> 8);
    packet[3] = static_cast<uint8_t>(total);
    packet[8] = 255;
    packet[9] = 255;
    std::memcpy(packet + 12, &src.s_addr, 4);
    std::memcpy(packet + 16, &dst.s_addr, 4);
    // Bytes 10 and 11 are still zero from calloc, as the sum requires.
    uint16_t sum = internetChecksum(packet, 20);
    packet[10] = static_cast<uint8_t>(sum >> 8);
    packet[11] = static_cast<uint8_t>(sum);
    putWord(packet + 20, kRawMagic1);
    putWord(packet + 24, kRawMagic2);
    // This length is stored low byte first, unlike the IPv4 fields: 100 becomes 64 00.
    packet[28] = static_cast<uint8_t>(payloadLength);
    packet[29] = static_cast<uint8_t>(payloadLength >> 8);
    std::memcpy(packet + 32, payload, static_cast<size_t>(payloadLength));
    // Covers the 12-byte header and the payload with bytes 30 and 31 still zero, so a receiver
    // must clear them before summing. The result is stored high byte first although the words were
    // read low byte first.
    uint16_t check = userCheck(packet + 20, static_cast<size_t>(12 + payloadLength));
    packet[30] = static_cast<uint8_t>(check >> 8);
    packet[31] = static_cast<uint8_t>(check);

    int rc;
    int w = rawWait(s, true, timeoutMs);
    if (w <= 0) {
        rc = w;
    } else {
        // Written after the wait and before the send: a time-out leaves no dump, a failing send
        // does.
        if (dump) {
            std::fprintf(dump, "Send Packet Size = %d\n", total);
            std::fprintf(dump, "Send Packet Data:\n");
            dumpBytes(dump, packet, total);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = dst;
        int n = sendto(s, reinterpret_cast<const char*>(packet), total, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Takes the headers off again, so 132 bytes sent are reported as 100.
        rc = n < 0 ? -1 : n < kRawHeaderSize ? 0 : n - kRawHeaderSize;
    }
    std::free(packet);
    return rc;
}

// Takes one packet per call. Returns the payload length, 0 on time-out and -1 on error or for a
// packet without our magic words, so callers loop on -1. The addresses are filled in for foreign
// packets too, if they have at least 32 bytes.
NETUTIL_API int RecvWinRawUserData(SOCKET s, int timeoutMs, void* payload, int payloadSize, char* sourceAddress,
                                   int sourceSize, char* destAddress, int destSize, FILE* dump) {
    zeroOut(sourceAddress, sourceSize);
    zeroOut(destAddress, destSize);
    if (s == INVALID_SOCKET || !payload || payloadSize <= 0) return -1;
    int w = rawWait(s, false, timeoutMs);
    if (w <= 0) return w;
    // No IPv4 packet carries more than kRawMaxPayload bytes behind the two headers.
    const int room = (payloadSize > kRawMaxPayload ? kRawMaxPayload : payloadSize) + kRawHeaderSize;
    auto* packet = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(room)));
    if (!packet) return -1;
    int n = recvfrom(s, reinterpret_cast<char*>(packet), room, 0, nullptr, nullptr);
    int rc = -1;
    if (n >= 0) {
        if (dump) {
            std::fprintf(dump, "Received Packet Size = %d\n", n);
            std::fprintf(dump, "Received Packet Data:\n");
            dumpBytes(dump, packet, n);
        }
        if (n >= kRawHeaderSize) {
            in_addr a;
            std::memcpy(&a.s_addr, packet + 12, 4);
            copyOut(sourceAddress, sourceSize, dotted(a).c_str());
            std::memcpy(&a.s_addr, packet + 16, 4);
            copyOut(destAddress, destSize, dotted(a).c_str());
            if (getWord(packet + 20) == kRawMagic1 && getWord(packet + 24) == kRawMagic2) {
                // At most room bytes were received, so this never exceeds payloadSize: 41 bytes
                // leave 9.
                rc = n - kRawHeaderSize;
                std::memcpy(payload, packet + kRawHeaderSize, static_cast<size_t>(rc));
            }
        }
    }
    std::free(packet);
    return rc;
}
