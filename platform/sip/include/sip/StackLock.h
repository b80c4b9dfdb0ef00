// Holds the SIP stack's lock for a scope: every path that took it releases it exactly once. A
// holder that must let go before its scope ends (to log, sleep or send without the stack) calls
// unlock(), and lock() to take it again; the end of the scope releases what is still held.
#pragma once

#include "sip/eXosip.h"

namespace vq::sip {

class StackLock {
public:
    explicit StackLock(eXosip_t* stack) : stack_(stack) { lock(); }
    ~StackLock() {
        if (held_) eXosip_unlock(stack_);
    }
    StackLock(const StackLock&) = delete;
    StackLock& operator=(const StackLock&) = delete;

    void lock() {
        if (held_) return;
        eXosip_lock(stack_);
        held_ = true;
    }
    void unlock() {
        if (!held_) return;
        eXosip_unlock(stack_);
        held_ = false;
    }

private:
    eXosip_t* stack_;
    bool held_ = false;
};

} // namespace vq::sip
