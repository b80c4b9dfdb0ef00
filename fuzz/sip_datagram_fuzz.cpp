// One incoming datagram into a fresh SIP stack that has a call and a MESSAGE in flight, then
// the events it raises are drained. Nothing may crash, overrun or leak.
#include "sip/eXosip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eXosip_t* ctx = eXosip_malloc();
    if (!ctx || eXosip_init(ctx) != 0) {
        eXosip_quit(ctx);
        return 0;
    }
    osip_message_t* m = nullptr;
    if (eXosip_message_build_request(ctx, &m, "MESSAGE", "sip:cam@127.0.0.1:5060", "sip:me@127.0.0.1:5070",
                                     nullptr) == 0)
        eXosip_message_send_request(ctx, m);
    if (eXosip_call_build_initial_invite(ctx, &m, "sip:cam@127.0.0.1:5060", "sip:me@127.0.0.1:5070", nullptr,
                                         "fuzz") == 0)
        eXosip_call_send_initial_invite(ctx, m);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(5060);
    from.sin_addr.s_addr = htonl(0x7f000001);
    eXosip_process_datagram(ctx, reinterpret_cast<const char*>(data), size, reinterpret_cast<sockaddr*>(&from),
                            sizeof from);
    for (int i = 0; i < 8; ++i) {
        eXosip_event_t* e = eXosip_event_wait(ctx, 0, 0);
        if (!e) break;
        if (e->tid > 0 && (e->type == EXOSIP_MESSAGE_NEW || e->type == EXOSIP_CALL_INVITE))
            eXosip_message_send_answer(ctx, e->tid, 200, nullptr);
        if (e->did > 0) {
            sdp_message_t* sdp = eXosip_get_remote_sdp(ctx, e->did);
            if (sdp) {
                eXosip_get_audio_media(sdp);
                eXosip_get_video_media(sdp);
                sdp_message_free(sdp);
            }
            eXosip_call_terminate(ctx, e->cid, e->did);
        }
        eXosip_event_free(e);
    }
    eXosip_quit(ctx);
    return 0;
}
