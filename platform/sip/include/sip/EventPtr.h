#pragma once
// An event of the stack owned by its holder and freed with eXosip_event_free.
#include "sip/eXosip.h"

#include <utility>

namespace vq::sip {

struct EventPtr {
    eXosip_event_t* e = nullptr;
    EventPtr() = default;
    explicit EventPtr(eXosip_event_t* x) : e(x) {}
    EventPtr(EventPtr&& o) noexcept : e(o.e) { o.e = nullptr; }
    EventPtr& operator=(EventPtr&& o) noexcept {
        std::swap(e, o.e);
        return *this;
    }
    ~EventPtr() { eXosip_event_free(e); }
    eXosip_event_t* operator->() const { return e; }
    explicit operator bool() const { return e != nullptr; }
};

} // namespace vq::sip
