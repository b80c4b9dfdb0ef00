// The LAN exchange: one request sent three times from a socket bound to the client address, then
// replies polled every 10 ms until one ends the wait or the time-out passes. The neighbour
// tables of all adapters are flushed before sending and at every datagram read, so each
// exchange asks the network afresh for the camera's address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "w32/winsock2.h"

namespace devsetup {

constexpr int kLanPort = 500;
constexpr int kSendCount = 3;
constexpr uint32_t kPollMs = 10;
constexpr const char* kBroadcastAddress = "255.255.255.255";

// The wait's limit in milliseconds from its start; a negative time-out waits without end.
class WaitLimit {
public:
    explicit WaitLimit(int32_t timeoutMs);
    // Once per exchange at most: the limit grows by extraMs, or has no end when either the
    // time-out or extraMs is negative or the sum leaves the signed 32-bit range.
    void raiseOnce(int32_t extraMs);
    // Whether the wait goes on after `elapsedMs` (an unsigned tick difference, so it stays
    // right across the 32-bit wrap of the tick count).
    bool goesOn(uint32_t elapsedMs) const { return endless_ || elapsedMs <= limitMs_; }
    // The time-out as given to the sends: the largest signed 32-bit value when negative.
    int32_t sendTimeoutMs() const { return sendTimeoutMs_; }

private:
    int32_t timeoutMs_;
    int32_t sendTimeoutMs_;
    uint32_t limitMs_;
    bool endless_ = false;
    bool raised_ = false;
};

struct LanTarget {
    std::string clientIp;    // the socket is bound here
    std::string destination; // a camera address, or empty for the broadcast address
};

// Called with each datagram of kMinReplyBytes or more from an acceptable sender; returns true to
// end the wait. It may raise the limit.
using ReplyHandler = std::function<bool(const char* datagram, int length, WaitLimit& limit)>;

class UdpLinkCalls;

// Sends the request kSendCount times from the socket, sleeping kPollMs after each send; the number
// of sends the socket accepted.
int sendRepeated(const UdpLinkCalls& udp, SOCKET s, int32_t sendTimeoutMs, const std::string& destination,
                 const std::string& request);

// CONFIG_OK once the wait has ended (by the handler or by the time-out: the handler knows which);
// CONFIG_ERROR_SOCKET when the socket cannot be opened or no send succeeds. A camera address as
// destination means replies from any other sender are not read.
int32_t runLanExchange(const LanTarget& target, const std::string& request, WaitLimit& limit,
                       const ReplyHandler& onReply);

} // namespace devsetup
