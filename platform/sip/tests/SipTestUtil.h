#pragma once
// Helpers shared by the SIP tests: a stack on a loopback port with bounded event waits, readers
// of messages, and the outside peers (sipp, kamailio) of tests/support on free ports.
#include "sip/EventPtr.h"
#include "sip/eXosip.h"

#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sipt {

using vq::test::Kamailio;
using vq::test::Sipp;
using vq::test::Substitutions;
using vq::test::UdpSocket;

// Every datagram waiting on a test's own socket now.
inline std::vector<std::string> drain(const UdpSocket& s) {
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) {
        auto d = s.receive(0);
        if (!d) break;
        out.push_back(std::move(*d));
    }
    return out;
}

using EventPtr = vq::sip::EventPtr;

inline std::string header(const osip_message_t* m, const char* name) {
    osip_header_t* h = nullptr;
    if (!m || osip_message_header_get_byname(m, name, 0, &h) < 0 || !h || !h->hvalue) return {};
    return h->hvalue;
}

inline std::string body(const osip_message_t* m) {
    osip_body_t* b = nullptr;
    if (!m || osip_message_get_body(m, 0, &b) != 0 || !b || !b->body) return {};
    return std::string(b->body, b->length);
}

inline std::string callId(const osip_message_t* m) {
    char* s = nullptr;
    if (!m || !m->call_id || osip_call_id_to_str(m->call_id, &s) != 0) return {};
    std::string r(s);
    osip_free(s);
    return r;
}

inline std::string text(const osip_message_t* m) {
    char* s = nullptr;
    size_t n = 0;
    if (!m || osip_message_to_str(const_cast<osip_message_t*>(m), &s, &n) != 0) return {};
    std::string r(s, n);
    osip_free(s);
    return r;
}

// One stack listening on 127.0.0.1 with short transaction timers.
struct Stack {
    eXosip_t* ctx = nullptr;
    int port = -1;
    std::vector<std::string> log; // names of every event seen, in order

    explicit Stack(int t1Ms = 50) {
        ctx = eXosip_malloc();
        eXosip_init(ctx);
        eXosip_set_option(ctx, EXOSIP_OPT_SET_T1, &t1Ms);
        eXosip_listen_addr(ctx, IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0);
        port = eXosip_get_local_port(ctx);
    }
    ~Stack() { eXosip_quit(ctx); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    std::string uri(const std::string& user) const { return "sip:" + user + "@127.0.0.1:" + std::to_string(port); }
    eXosip_stats_t stats() const {
        eXosip_stats_t s{};
        eXosip_get_stats(ctx, &s);
        return s;
    }

    // Waits (bounded) for the first event that satisfies pred; events before it are dropped
    // after being logged. onOther, when set, sees each dropped event.
    // done, when set, ends the wait early once it holds.
    EventPtr waitFor(const std::function<bool(const eXosip_event_t*)>& pred, int timeoutMs = 5000,
                     const std::function<void(eXosip_event_t*)>& onOther = {}, const std::function<bool()>& done = {}) {
        // At least one turn, however late this thread gets the processor.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (done && done()) break;
            EventPtr e(eXosip_event_wait(ctx, 0, 50));
            if (!e) continue;
            log.push_back(eXosip_event_type_name(e->type));
            if (pred(e.e)) return e;
            if (onOther) onOther(e.e);
        } while (std::chrono::steady_clock::now() < end);
        return EventPtr();
    }
    EventPtr waitType(int type, int timeoutMs = 5000, const std::function<void(eXosip_event_t*)>& onOther = {}) {
        return waitFor([type](const eXosip_event_t* e) { return e->type == type; }, timeoutMs, onOther);
    }
    // Runs the stack for a while, handing every event to fn.
    void runFor(int ms, const std::function<void(eXosip_event_t*)>& fn = {}) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            EventPtr e(eXosip_event_wait(ctx, 0, 20));
            if (e) {
                log.push_back(eXosip_event_type_name(e->type));
                if (fn) fn(e.e);
            }
        } while (std::chrono::steady_clock::now() < end);
    }
};

// kamailio from tests/peers/kamailio/registrar.cfg on a free loopback port; users: name -> HA1.
inline std::unique_ptr<Kamailio> registrar(const std::vector<std::pair<std::string, std::string>>& users) {
    std::string table;
    for (const auto& [u, ha1] : users)
        table += "    $sht(users=>" + u + ") = \"" + ha1 + "\";\n";
    return std::make_unique<Kamailio>("tests/peers/kamailio/registrar.cfg", std::vector<std::string>{"@PORT@"},
                                      Substitutions{{"@USERS@", table}});
}

// sipp playing tests/peers/sipp/<name>.xml once, with values filled in; remote for a scenario that
// sends first. Null when it did not come up (the runner's log says why).
inline std::unique_ptr<Sipp> sippPeer(const std::string& name, const Substitutions& values = {},
                                      const std::string& remote = {}, std::string* why = nullptr) {
    auto p = std::make_unique<Sipp>();
    if (p->start(name, values, remote)) return p;
    if (why) *why = p->log();
    return nullptr;
}

// Final answers a peer gives in the tests, with the event each raises for a request outside a
// dialog and for an INVITE (0: not used for an INVITE).
struct PeerAnswer {
    const char* status;
    const char* reason;
    int messageEvent;
    int callEvent;
    Substitutions values() const { return {{"@STATUS@", status}, {"@REASON@", reason}}; }
};
inline const PeerAnswer kPeerAnswers[] = {
    {"200", "OK", EXOSIP_MESSAGE_ANSWERED, 0},
    {"302", "Moved Temporarily", EXOSIP_MESSAGE_REDIRECTED, EXOSIP_CALL_REDIRECTED},
    {"404", "Not Found", EXOSIP_MESSAGE_REQUESTFAILURE, EXOSIP_CALL_REQUESTFAILURE},
    {"486", "Busy Here", EXOSIP_MESSAGE_REQUESTFAILURE, EXOSIP_CALL_REQUESTFAILURE},
    {"503", "Service Unavailable", EXOSIP_MESSAGE_SERVERFAILURE, EXOSIP_CALL_SERVERFAILURE},
    {"603", "Decline", EXOSIP_MESSAGE_GLOBALFAILURE, EXOSIP_CALL_GLOBALFAILURE},
};

} // namespace sipt
