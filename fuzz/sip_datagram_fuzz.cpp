// Incoming datagrams into a fresh SIP stack that has a MESSAGE and a call in flight, with fixed
// branches, Call-IDs and tags so that inputs can answer them. An input holds up to six
// datagrams separated by NUL bytes (a NUL never belongs to a SIP message). After each datagram
// the events it raised are drained and acted on. Nothing may crash, overrun or leak.
#include "sip/eXosip.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rewrites a built request before it is sent, so that its Via branch, Call-ID and From tag are
// constants an input can repeat in an answer. Calling it after the send would be too late, as the
// message then belongs to the stack. Each old value is freed before its replacement is set.
void pin(osip_message_t* m, const char* branch, const char* callId, const char* tag) {
    osip_list_special_free(&m->vias, (void (*)(void*))osip_via_free);
    std::string via = std::string("SIP/2.0/UDP 127.0.0.1:5070;rport;branch=") + branch;
    osip_message_set_via(m, via.c_str());
    osip_call_id_free(m->call_id);
    m->call_id = nullptr;
    osip_message_set_call_id(m, callId);
    osip_list_special_free(&m->from->gen_params, (void (*)(void*))osip_uri_param_free);
    // The parameter list keeps this pointer and frees it with the message, hence the heap copy.
    osip_from_set_tag(m->from, osip_strdup(tag));
}

// The zero timeout means it never waits for an event. The limit of eight ends the loop even if
// handling one event keeps raising others.
void drain(eXosip_t* ctx) {
    for (int i = 0; i < 8; ++i) {
        eXosip_event_t* e = eXosip_event_wait(ctx, 0, 0);
        if (!e) return;
        switch (e->type) {
        case EXOSIP_MESSAGE_NEW:
        case EXOSIP_CALL_INVITE:
        case EXOSIP_CALL_REINVITE:
        case EXOSIP_CALL_CLOSED:
        case EXOSIP_CALL_MESSAGE_NEW:
            eXosip_call_send_answer(ctx, e->tid, 200, nullptr);
            break;
        case EXOSIP_CALL_ANSWERED: {
            osip_message_t* ack = nullptr;
            // The ACK goes out before the INFO, and each is sent only if its build returned 0.
            if (eXosip_call_build_ack(ctx, e->did, &ack) == 0) eXosip_call_send_ack(ctx, e->did, ack);
            osip_message_t* info = nullptr;
            if (eXosip_call_build_info(ctx, e->did, &info) == 0) eXosip_call_send_request(ctx, e->did, info);
            break;
        }
        case EXOSIP_CALL_REQUESTFAILURE:
        case EXOSIP_MESSAGE_REQUESTFAILURE:
        case EXOSIP_REGISTRATION_FAILURE:
        case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
            // For a 401 or 407 this repeats the request with the credentials registered at
            // start-up.
            eXosip_default_action(ctx, e);
            break;
        default:
            break;
        }
        if (e->did > 0) {
            sdp_message_t* sdp = eXosip_get_remote_sdp(ctx, e->did);
            if (sdp) {
                // The media pointers belong to the SDP, so only the SDP itself is freed.
                eXosip_get_audio_media(sdp);
                eXosip_get_video_media(sdp);
                sdp_message_free(sdp);
            }
        }
        eXosip_event_free(e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eXosip_t* ctx = eXosip_malloc();
    if (!ctx || eXosip_init(ctx) != 0) {
        eXosip_quit(ctx);
        return 0;
    }
    eXosip_add_authentication_info(ctx, "me", "me", "pw", nullptr, "");
    osip_message_t* m = nullptr;
    if (eXosip_message_build_request(ctx, &m, "MESSAGE", "sip:cam@127.0.0.1:5060", "sip:me@127.0.0.1:5070", nullptr) ==
        0) {
        pin(m, "z9hG4bKmsg", "msg@fuzz", "mtag");
        eXosip_message_send_request(ctx, m);
    }
    // The variable can be reused because sending handed the previous message to the stack.
    if (eXosip_call_build_initial_invite(ctx, &m, "sip:cam@127.0.0.1:5060", "sip:me@127.0.0.1:5070",
                                         "sip:proxy@127.0.0.1:5080", "fuzz") == 0) {
        pin(m, "z9hG4bKinv", "inv@fuzz", "itag");
        eXosip_call_send_initial_invite(ctx, m);
    }
    osip_message_t* reg = nullptr;
    int rid =
        eXosip_register_build_initial_register(ctx, "sip:me@127.0.0.1:5080", "sip:127.0.0.1:5080", nullptr, 60, &reg);
    if (rid > 0) {
        pin(reg, "z9hG4bKreg", "reg@fuzz", "rtag");
        eXosip_register_send_register(ctx, rid, reg);
    }
    drain(ctx);

    // The source matches the address and port of the camera URI that the requests were sent to.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(5060);
    from.sin_addr.s_addr = htonl(0x7f000001);
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    for (int n = 0; n < 6 && p < end; ++n) {
        // For example, "A", NUL, NUL, "B" gives three datagrams: "A", an empty one and "B". A NUL
        // at the very end adds none.
        const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        const char* stop = nul ? nul : end;
        eXosip_process_datagram(ctx, p, static_cast<size_t>(stop - p), reinterpret_cast<sockaddr*>(&from), sizeof from);
        drain(ctx);
        p = nul ? nul + 1 : end;
    }
    eXosip_quit(ctx);
    return 0;
}
