/*
 * Sits between a SIP stack and its real UDP socket, losing or failing datagrams on request. The
 * setters arm counters and flags that the two static hooks consult on each send and receive; mu_
 * guards them, so they can be changed from another thread while the stack runs.
 */
#include "sip/LossyTransport.h"

namespace vq::sip {

LossyTransport::LossyTransport() {
    // The hooks hold this, so the object must stay at its address while a stack uses them.
    hooks_ = {recvHook, sendHook, this};
}

void LossyTransport::dropOutgoing(int n) {
    std::lock_guard<std::mutex> g(mu_);
    dropOut_ = n;
}

void LossyTransport::dropIncoming(int n) {
    std::lock_guard<std::mutex> g(mu_);
    dropIn_ = n;
}

void LossyTransport::failSends(bool on) {
    std::lock_guard<std::mutex> g(mu_);
    fail_ = on;
}

void LossyTransport::onSend(std::function<void(const std::string&)> fn) {
    std::lock_guard<std::mutex> g(mu_);
    onSend_ = std::move(fn);
}

TransportStats LossyTransport::stats() const {
    std::lock_guard<std::mutex> g(mu_);
    return stats_;
}

int LossyTransport::sendHook(int sock, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen,
                             void* user) {
    auto* self = static_cast<LossyTransport*>(user);
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard<std::mutex> g(self->mu_);
        if (self->fail_) {
            ++self->stats_.failedSends;
            return -1;
        }
        if (self->dropOut_ > 0) {
            --self->dropOut_;
            ++self->stats_.droppedOut;
            return len; // gone on the wire, as far as the sender can tell
        }
        ++self->stats_.sent;
        // Copied under the lock but called after it is released, so the callback may itself call
        // dropOutgoing or stats without deadlocking.
        fn = self->onSend_;
    }
    if (fn) fn(std::string(static_cast<const char*>(data), static_cast<size_t>(len)));
    return static_cast<int>(::sendto(sock, data, static_cast<size_t>(len), flags, to, tolen));
}

int LossyTransport::recvHook(int sock, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen,
                             void* user) {
    auto* self = static_cast<LossyTransport*>(user);
    // Datagrams to discard are read and thrown away; the next one, if any, is handed on.
    for (int guard = 0; guard < 64; ++guard) {
        // Read without the lock, so a blocking receive does not hold up the setters.
        int n = static_cast<int>(::recvfrom(sock, buf, static_cast<size_t>(size), flags, from, fromlen));
        if (n <= 0) return n;
        std::lock_guard<std::mutex> g(self->mu_);
        if (self->dropIn_ > 0) {
            --self->dropIn_;
            ++self->stats_.droppedIn;
            continue;
        }
        ++self->stats_.received;
        return n;
    }
    // Reached after 64 discards in one call; any count left in dropIn_ applies to the next call.
    return -1;
}

} // namespace vq::sip
