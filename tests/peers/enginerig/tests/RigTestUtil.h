// What the rig's tests share: our SIP user agent driven the way the engine drives it, the
// engine's INVITE, and the answer as the engine reads it.
#pragma once

#include "enginerig/EngineRig.h"
#include "sip/eXosip.h"
#include "testsupport/ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rigt {

using vq::peers::SippCamera;

// Lets unique_ptr hand events back to the library, so an event that waitFor passes over is freed
// when its loop turn ends.
struct EventFree {
    void operator()(eXosip_event_t* e) const { eXosip_event_free(e); }
};
using Event = std::unique_ptr<eXosip_event_t, EventFree>;

// Our SIP user agent on a free loopback port, with short transaction timers.
struct Sip {
    // Port 0 lets the system choose a free port, so it can only be read back after the listen
    // call; uri() builds on that number. T1 is 50 ms instead of SIP's usual 500 ms, and since a
    // transaction gives up after 64 * T1, an unanswered request fails after about 3.2 s rather
    // than 32 s.
    Sip() {
        ctx = eXosip_malloc();
        eXosip_init(ctx);
        eXosip_listen_addr(ctx, IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0);
        port = eXosip_get_local_port(ctx);
        const int t1 = 50;
        eXosip_set_option(ctx, EXOSIP_OPT_SET_T1, &t1);
    }
    ~Sip() { eXosip_quit(ctx); }
    std::string uri(const std::string& user) const { return "sip:" + user + "@127.0.0.1:" + std::to_string(port); }
    // The first event that satisfies pred within timeoutMs; the others are dropped (and named).
    Event waitFor(const std::function<bool(const eXosip_event_t*)>& pred, int timeoutMs = 10000) {
        const std::int64_t end = vq::test::nowMs() + timeoutMs;
        while (vq::test::nowMs() < end) {
            // Waits in slices of 20 ms so that the deadline is looked at often; a timeoutMs of 0
            // returns nothing without polling at all.
            Event e(eXosip_event_wait(ctx, 0, 20));
            if (!e) {
                // The library's own follow-up work is run only in a turn that brought no event.
                eXosip_automatic_action(ctx);
                continue;
            }
            if (pred(e.get())) return e;
            // Only passed-over events are named here, not the one returned. They are gone for
            // later calls, so a test must wait for events in the order they arrive.
            seen.push_back(eXosip_event_type_name(e->type));
        }
        return nullptr;
    }
    Event waitType(eXosip_event_type_t t, int timeoutMs = 10000) {
        return waitFor([t](const eXosip_event_t* e) { return e->type == t; }, timeoutMs);
    }
    // did is the dialog id from the answer's event. If the ACK cannot be built nothing is sent,
    // and the caller is not told.
    void ack(int did) {
        osip_message_t* a = nullptr;
        if (eXosip_call_build_ack(ctx, did, &a) == 0) eXosip_call_send_ack(ctx, did, a);
    }
    eXosip_t* ctx;
    int port;
    std::vector<std::string> seen;
};

// The engine's offer: its headers and SDP, with the Link-ID = the INVITE's Call-ID.
inline std::string offerSdp(std::uint32_t sessionId, const std::string& linkId, std::uint16_t audioPort,
                            std::uint16_t videoPort) {
    char b[1500];
    std::snprintf(b, sizeof b,
                  "v=0\r\no=rq_sip %u %u IN IP4 127.0.0.1\r\ns=conversation\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                  "a=Link-ID:%s\r\na=Netmode:Normal\r\na=Localmode:False\r\na=Nattype:4\r\n"
                  "m=audio %d RTP/AVP 8\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:8 PCMA/8000\r\n"
                  "m=video %d RTP/AVP 96\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:96 H264/90000\r\n",
                  sessionId, sessionId, linkId.c_str(), audioPort, videoPort);
    return b;
}

inline void engineHeaders(osip_message_t* m) {
    osip_message_set_header(m, "Localmode", "False");
    osip_message_set_header(m, "Nattype", "4");
    osip_message_set_header(m, "Expires", "60");
    osip_message_set_header(m, "OEMID", "0");
}

inline std::string callIdOf(osip_message_t* m) {
    // The library allocates the text, so it is copied before osip_free; a failed conversion gives
    // an empty string.
    char* s = nullptr;
    osip_call_id_to_str(m->call_id, &s);
    std::string out = s ? s : "";
    osip_free(s);
    return out;
}

// Sends the engine's INVITE; the Call-ID (the Link-ID) in *linkId. The call id, or < 0.
inline int invite(Sip& sip, const SippCamera& camera, std::uint16_t audioPort, std::uint16_t videoPort,
                  std::string* linkId) {
    osip_message_t* inv = nullptr;
    if (eXosip_call_build_initial_invite(sip.ctx, &inv, camera.uri("camera").c_str(), sip.uri("client").c_str(),
                                         nullptr, "Vistelo") != 0)
        return -1;
    engineHeaders(inv);
    *linkId = callIdOf(inv);
    // The Call-ID exists only once the INVITE has been built, and the SDP repeats it as Link-ID,
    // so the body has to come after both steps.
    const std::string body = offerSdp(0, *linkId, audioPort, videoPort);
    osip_message_set_content_type(inv, "application/sdp");
    osip_message_set_body(inv, body.data(), body.size());
    return eXosip_call_send_initial_invite(sip.ctx, inv);
}

// Reads the first body only, and by its length, so a NUL inside does not cut it short. A null
// message or a missing body gives an empty string.
inline std::string bodyOf(const osip_message_t* m) {
    osip_body_t* b = nullptr;
    if (!m || osip_message_get_body(m, 0, &b) != 0 || !b || !b->body) return {};
    return std::string(b->body, b->length);
}

// What the engine reads of the camera's answer.
struct Answer {
    std::uint32_t sessionId = 0;
    std::string videoIp, audioIp, security;
    std::uint16_t videoPort = 0, audioPort = 0;
};
// Returns false, with *a unchanged, when the dialog has no remote SDP. The parsed SDP belongs to
// this function and is freed before it returns.
inline bool readAnswer(Sip& sip, int did, Answer* a) {
    sdp_message_t* sdp = eXosip_get_remote_sdp(sip.ctx, did);
    if (!sdp) return false;
    // Base 0 takes the number's prefix into account: "0x10" reads as 16 and "010" as 8.
    a->sessionId = static_cast<std::uint32_t>(std::strtoul(sdp_message_o_sess_id_get(sdp), nullptr, 0));
    // Position -1 means the session-level attributes, those before the first m= line; if the name
    // occurs twice the later one wins.
    for (int i = 0; sdp_message_a_att_field_get(sdp, -1, i); ++i)
        if (std::string(sdp_message_a_att_field_get(sdp, -1, i)) == "Video-Security-Info")
            a->security = sdp_message_a_att_value_get(sdp, -1, i);
    for (int m = 0; sdp_message_m_media_get(sdp, m); ++m) {
        const std::string media = sdp_message_m_media_get(sdp, m);
        // Only a c= line inside the media section counts. With the address given at session level
        // alone, the IP stays empty while the port is still filled in.
        const char* c = sdp_message_c_addr_get(sdp, m, 0);
        const auto port = static_cast<std::uint16_t>(std::atoi(sdp_message_m_port_get(sdp, m)));
        if (media == "video") {
            a->videoIp = c ? c : "";
            a->videoPort = port;
        } else if (media == "audio") {
            a->audioIp = c ? c : "";
            a->audioPort = port;
        }
    }
    sdp_message_free(sdp);
    return true;
}

inline bool seen(const Sip& sip, const char* name) {
    return std::find(sip.seen.begin(), sip.seen.end(), name) != sip.seen.end();
}

} // namespace rigt
