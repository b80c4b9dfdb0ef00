#include "devsetup/DeviceScan.h"

#include <array>
#include <cstring>
#include <vector>

#include "NetUtil/NetUtil.h"
#include "config/ConfigError.h"
#include "devsetup/DeviceScanAnswer.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LanReply.h"
#include "devsetup/LanRequest.h"
#include "devsetup/UdpLinkCalls.h"

namespace devsetup {
namespace {

struct AdapterSocket {
    ScanAdapter addresses;
    SOCKET socket = INVALID_SOCKET;
};

// Every adapter's sockets, closed on every way out of the scan.
class AdapterSockets {
public:
    explicit AdapterSockets(const UdpLinkCalls& udp) : udp_(udp) {}
    ~AdapterSockets() {
        for (AdapterSocket& a : list)
            close(a);
    }
    AdapterSockets(const AdapterSockets&) = delete;
    AdapterSockets& operator=(const AdapterSockets&) = delete;

    void close(AdapterSocket& a) {
        if (a.socket != INVALID_SOCKET) udp_.close(a.socket);
        a.socket = INVALID_SOCKET;
    }
    bool anyOpen() const {
        for (const AdapterSocket& a : list)
            if (a.socket != INVALID_SOCKET) return true;
        return false;
    }

    std::vector<AdapterSocket> list;

private:
    const UdpLinkCalls& udp_;
};

// The adapters with their four address texts as the system lists them; false when there is none.
bool listAdapters(const UdpLinkCalls& udp, std::vector<AdapterSocket>* adapters) {
    const int count = udp.enumAddresses(nullptr, nullptr, nullptr, nullptr, 0);
    if (count < 1) return false;
    const size_t n = static_cast<size_t>(count);
    std::vector<std::array<char, kAdapterTextBytes>> texts(4 * n, std::array<char, kAdapterTextBytes>{});
    std::vector<char*> columns[4];
    for (size_t c = 0; c < 4; ++c)
        for (size_t i = 0; i < n; ++i)
            columns[c].push_back(texts[c * n + i].data());
    udp.enumAddresses(columns[0].data(), columns[1].data(), columns[2].data(), columns[3].data(), count);
    adapters->resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Each text is terminated: the lists write at most 18 bytes into 32.
        (*adapters)[i].addresses = {columns[0][i], columns[1][i], columns[2][i], columns[3][i]};
    }
    return true;
}

// A socket for every adapter with an address, or for the first one whose address is the filter.
void openSockets(const UdpLinkCalls& udp, const std::string& adapterFilter, std::vector<AdapterSocket>& adapters) {
    for (AdapterSocket& a : adapters) {
        if (a.addresses.ip.empty()) continue;
        if (!adapterFilter.empty() && a.addresses.ip != adapterFilter) continue;
        a.socket = udp.open(a.addresses.ip.c_str(), 0, 1);
        if (a.socket != INVALID_SOCKET) {
            // Room for the answers of a whole network arriving at once.
            const int size = kScanReceiveBufferBytes;
            setsockopt(a.socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
        }
        if (!adapterFilter.empty()) return;
    }
}

// No credentials, no name, no params; the filters travel in sn and mac.
LanRequest searchRequest(const LocalDeviceScanRecord& scan, const ScanAdapter& adapter) {
    LanRequest request;
    request.clientIp = adapter.ip;
    request.clientMac = adapter.mac;
    request.gatewayIp = adapter.gatewayIp;
    request.gatewayMac = adapter.gatewayMac;
    request.tag = scan.tag;
    request.cmd = scan.command;
    request.sn = scan.serialFilter;
    request.mac = scan.macFilter;
    return request;
}

// How many of the sockets are readable within waitMs (0: at once).
int readableCount(const std::vector<AdapterSocket>& adapters, uint32_t waitMs) {
    fd_set set;
    FD_ZERO(&set);
    for (const AdapterSocket& a : adapters)
        if (a.socket != INVALID_SOCKET) FD_SET(a.socket, &set);
    timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &wait);
}

bool readableNow(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval zero{0, 0};
    return select(0, &set, nullptr, nullptr, &zero) > 0;
}

// Reads every datagram an adapter's socket holds and hands the answers to the reader; stops early
// once the time-out has passed, so that a camera that never stops sending cannot hold the scan.
void drain(const UdpLinkCalls& udp, const AdapterSocket& a, LocalDeviceScanRecord& scan, const WaitLimit& limit,
           DWORD start) {
    char buffer[kReplyBufferBytes];
    while (readableNow(a.socket)) {
        std::memset(buffer, 0, sizeof buffer);
        char sender[16] = "";
        int senderPort = 0;
        const int n = udp.recv(a.socket, 0, buffer, kReplyBufferBytes - 1, sender, sizeof sender, &senderPort);
        if (n >= kMinReplyBytes) {
            FlushARPCache();
            readScanAnswer(scan, a.addresses, buffer);
        }
        if (!limit.goesOn(GetTickCount() - start)) return;
    }
}

// Passes over every socket, waiting between passes on all of them at once for the time that is
// left: the first pass comes before the time is looked at, and the last one after it has passed,
// so a time-out of 0 still reads what has arrived and nothing that came in time is left unread.
void collect(const UdpLinkCalls& udp, const std::vector<AdapterSocket>& adapters, LocalDeviceScanRecord& scan,
             const WaitLimit& limit) {
    const DWORD start = GetTickCount();
    const uint32_t limitMs = static_cast<uint32_t>(limit.sendTimeoutMs());
    size_t open = 0;
    for (const AdapterSocket& a : adapters)
        open += a.socket != INVALID_SOCKET;
    for (;;) {
        for (const AdapterSocket& a : adapters)
            if (a.socket != INVALID_SOCKET) drain(udp, a, scan, limit, start);
        const uint32_t elapsed = GetTickCount() - start;
        if (!limit.goesOn(elapsed)) return;
        uint32_t waitMs = limitMs - elapsed + 1;
        // Sockets beyond what one wait can watch are read on the next pass.
        if (open > FD_SETSIZE && waitMs > kPollMs) waitMs = kPollMs;
        readableCount(adapters, waitMs);
    }
}

} // namespace

int32_t runDeviceScan(LocalDeviceScanRecord& scan) {
    scan.tag.clear();
    scan.records.clear();
    const WaitLimit limit(scan.timeoutMs);
    scan.tag = newLanTag();
    const std::string destination = scan.targetAddress.empty() ? kBroadcastAddress : scan.targetAddress;
    FlushARPCache();

    UdpLinkCalls udp;
    if (!udp.bound() || !udp.enumAddresses) return CONFIG_ERROR_SOCKET;
    AdapterSockets sockets(udp);
    if (!listAdapters(udp, &sockets.list)) return CONFIG_ERROR_SOCKET;
    openSockets(udp, scan.adapterFilter, sockets.list);
    if (!sockets.anyOpen()) return CONFIG_ERROR_SOCKET;

    for (AdapterSocket& a : sockets.list) {
        if (a.socket == INVALID_SOCKET) continue;
        std::string datagram;
        const int32_t code = writeLanRequest(searchRequest(scan, a.addresses), &datagram);
        if (code != CONFIG_OK) return code;
        if (sendRepeated(udp, a.socket, limit.sendTimeoutMs(), destination, datagram) == 0) sockets.close(a);
    }
    if (!sockets.anyOpen()) return CONFIG_ERROR_SOCKET;

    collect(udp, sockets.list, scan, limit);
    return scan.records.count() > 0 ? CONFIG_OK : CONFIG_ERROR_NOT_FOUND;
}

} // namespace devsetup
