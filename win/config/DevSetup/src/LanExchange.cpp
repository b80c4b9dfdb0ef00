/*
 * Sends one request as several UDP copies, then polls the socket until the handler accepts a reply
 * or the time limit passes. The handler gets the same WaitLimit the loop tests, so it can lengthen
 * the wait while the exchange runs.
 */
#include "devsetup/LanExchange.h"

#include <climits>
#include <cstring>

#include "NetUtil/NetUtil.h"
#include "config/ConfigError.h"
#include "devsetup/LanReply.h"
#include "devsetup/UdpLinkCalls.h"

namespace devsetup {
namespace {

// A zero timeout makes select return at once; a select error is negative and counts as not
// readable.
bool readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval zero{0, 0};
    return select(0, &set, nullptr, nullptr, &zero) > 0 && FD_ISSET(s, &set);
}

// A reply must come from the camera the request went to; a broadcast takes any sender.
bool fromDestination(const std::string& destination, const char* sender) {
    if (destination.empty() || destination == kBroadcastAddress) return true;
    return inet_addr(destination.c_str()) == inet_addr(sender);
}

} // namespace

// A negative time-out becomes INT32_MAX for sending, while timeoutMs_ keeps its sign for
// raiseOnce. limitMs_ is computed from sendTimeoutMs_, which must therefore be initialised first.
WaitLimit::WaitLimit(int32_t timeoutMs)
    : timeoutMs_(timeoutMs), sendTimeoutMs_(timeoutMs < 0 ? INT32_MAX : timeoutMs),
      limitMs_(static_cast<uint32_t>(sendTimeoutMs_)) {}

void WaitLimit::raiseOnce(int32_t extraMs) {
    if (raised_) return;
    raised_ = true;
    // Added in 64 bits so the sum cannot overflow: 5000 and 3000 give a limit of 8000, while
    // 2147483000 and 1000 pass INT32_MAX and make the wait endless.
    const int64_t sum = static_cast<int64_t>(timeoutMs_) + extraMs;
    if (timeoutMs_ < 0 || extraMs < 0 || sum > INT32_MAX)
        endless_ = true;
    else
        limitMs_ = static_cast<uint32_t>(sum);
}

// Returns how many copies were sent; callers treat only 0 as failure, so one copy is enough.
int sendRepeated(const UdpLinkCalls& udp, SOCKET s, int32_t sendTimeoutMs, const std::string& destination,
                 const std::string& request, int port, int copies) {
    int sent = 0;
    for (int i = 0; i < copies; ++i) {
        if (udp.send(s, sendTimeoutMs, destination.c_str(), port, request.data(), static_cast<int>(request.size())) > 0)
            ++sent;
        Sleep(kPollMs);
    }
    return sent;
}

int32_t runLanExchange(const LanTarget& target, const std::string& request, WaitLimit& limit,
                       const ReplyHandler& onReply) {
    // A port above 65535 names none: cut to 16 bits it would reach another one.
    if (target.port < 1 || target.port > 65535) return CONFIG_ERROR_SOCKET;
    UdpLinkCalls udp;
    if (!udp.bound()) return CONFIG_ERROR_SOCKET;
    SOCKET s = udp.open(target.clientIp.c_str(), 0, 1);
    if (s == INVALID_SOCKET) return CONFIG_ERROR_SOCKET;
    FlushARPCache();

    const std::string destination = target.destination.empty() ? kBroadcastAddress : target.destination;
    const int timeoutMs = limit.sendTimeoutMs();
    if (sendRepeated(udp, s, timeoutMs, destination, request, target.port, target.sends) == 0) {
        udp.close(s);
        return CONFIG_ERROR_SOCKET;
    }

    const DWORD start = GetTickCount();
    char buffer[kReplyBufferBytes];
    do {
        Sleep(kPollMs);
        // In a do-while, continue jumps to the condition, so a silent socket still runs into the
        // time limit.
        if (!readable(s)) continue;
        std::memset(buffer, 0, sizeof buffer);
        char sender[16] = "";
        int senderPort = 0;
        // One byte less than the zeroed buffer is read, so the reply stays terminated.
        const int n = udp.recv(s, timeoutMs, buffer, kReplyBufferBytes - 1, sender, sizeof sender, &senderPort);
        if (n < kMinReplyBytes) continue;
        FlushARPCache();
        if (!fromDestination(target.destination, sender)) continue;
        if (onReply(buffer, n, limit)) break;
    } while (limit.goesOn(GetTickCount() - start));
    udp.close(s);
    // Reached on a time-out as well, so the caller learns only from its handler whether a reply
    // was accepted.
    return CONFIG_OK;
}

} // namespace devsetup
