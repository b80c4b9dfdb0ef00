#pragma once
// A datagram transport for tests of the SIP stack and of the layers above it: the plain socket
// calls with knobs to discard outgoing or incoming datagrams and to make sends fail, and
// counters of what passed. Install with eXosip_set_transport_hooks(ctx, &t.hooks()).
#include "sip/eXosip.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vq::sip {

struct TransportStats {
    uint64_t sent = 0;        // datagrams handed to the socket
    uint64_t received = 0;    // datagrams handed to the stack
    uint64_t droppedOut = 0;  // outgoing datagrams discarded by the knob
    uint64_t droppedIn = 0;   // incoming datagrams discarded by the knob
    uint64_t failedSends = 0; // sends refused by the knob
};

class LossyTransport {
public:
    LossyTransport();
    // Discards the next n datagrams the stack sends (resp. receives).
    void dropOutgoing(int n);
    void dropIncoming(int n);
    // While set, every send reports failure to the stack.
    void failSends(bool on);
    // Sees the text of every datagram that goes out (after the knobs let it through).
    void onSend(std::function<void(const std::string&)> fn);
    TransportStats stats() const;
    const eXosip_transport_hooks_t& hooks() const { return hooks_; }

private:
    static int sendHook(int sock, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen,
                        void* user);
    static int recvHook(int sock, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen,
                        void* user);
    mutable std::mutex mu_;
    int dropOut_ = 0, dropIn_ = 0;
    bool fail_ = false;
    std::function<void(const std::string&)> onSend_;
    TransportStats stats_;
    eXosip_transport_hooks_t hooks_{};
};

} // namespace vq::sip
